
{"ocpu_usd":7.3,"ram_gb_usd":1.1,"disk_gb_usd":0.0255}