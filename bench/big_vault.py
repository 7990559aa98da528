#!/usr/bin/env python3
"""The vault of the listing benchmarks, as JSON for arcavel-devserver --data:
one box "Big" of N records of every listed kind (a fifth of them files and a
fifth certificates), or with --root N safe boxes (a tenth of them groups,
half of the rest inside them) and one record.
Usage: big_vault.py N [--root] > vault.json"""
import json, sys
n = int(sys.argv[1])
if len(sys.argv) > 2 and sys.argv[2] == "--root":
    boxes = []
    groups = max(1, n // 10)
    for i in range(n):
        group = i < groups
        parent = 0 if group or i % 2 else 1 + i % groups
        boxes.append({"id": 1 + i, "name": f"{'Group' if group else 'Box'} {i}", "group": group, "parentId": parent,
                      "private": i % 3 == 0, "owner": "SYSTEM\\Admin", "acl": "RMCD"})
    records = [{"id": 100000, "box": n, "json": {"template": "account", "name": "one", "attributes": {}}}]
    json.dump({"boxes": boxes, "records": records}, sys.stdout)
    sys.exit(0)
kinds = ["account", "account-sec", "file", "cert", "ccard"]
records = []
for i in range(n):
    kind = kinds[i % 5]
    r = {"id": 100 + i, "box": 1,
         "json": {"template": kind, "name": f"record {i}", "description": f"Description of record {i}",
                  "tags": "work", "note": "first line\nsecond line", "site": f"https://host{i % 97}.example",
                  "attributes": {}}}
    if kind in ("account", "account-sec"):
        r["password"] = r["passwordRe"] = f"Pa55-{i}"
        r["json"]["loginName"] = f"user{i}"
    if kind in ("file", "cert"):
        r["content"] = "aGVsbG8="
        r["json"]["attributes"]["file"] = f"file{i}." + ("pdf" if kind == "file" else "pem")
    records.append(r)
json.dump({"boxes": [{"id": 1, "name": "Big", "group": False, "parentId": 0, "owner": "SYSTEM\\Admin",
                      "acl": "RMCD"}], "records": records}, sys.stdout)
