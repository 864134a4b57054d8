
{"ocpu_usd":18.25,"ram_gb_usd":0.0,"disk_gb_usd":0.0}