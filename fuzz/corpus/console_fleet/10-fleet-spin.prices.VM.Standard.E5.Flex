
{"ocpu_usd":19.0,"ram_gb_usd":1.25,"disk_gb_usd":0.0255}