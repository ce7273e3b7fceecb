"""The seed of the row-copies benchmark: the query tests' seed, its rows of
REGIONS replaced by --rows generated ones, and the application Tests.Copies
(index.mjs beside this file)."""
import argparse
import json
import os
import shutil

APP_ID = "00000000000000000000000000810399"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--rows", type=int, required=True)
    args = parser.parse_args()
    shutil.copytree(args.source, args.target)
    records_path = os.path.join(args.target, "records.json")
    with open(records_path, encoding="utf-8") as file:
        records = [r for r in json.load(file) if r["CLASS"] == "SYS$APP"]
    records.append({"CLASS": "SYS$APP", "ID": APP_ID,
                    "fields": {"NAME": "Tests.Copies", "LABEL": "Copies", "TYP": "A"},
                    "files": [{"name": "index.mjs", "path": "files/Tests.Copies/index.mjs"}]})
    regions = ["North", "South", "East", "West"]
    for i in range(args.rows):
        records.append({"CLASS": "REGIONS", "ID": "%032X" % (0xB000 + i),
                        "fields": {"REGION": regions[i % 4], "QTY": i, "BIG": i * 1000003,
                                   "DBL": i / 7, "CUR": i * 1.25, "DAT": 45000 + i / 4,
                                   "FLAG": i % 2 == 0, "NAME": "name %d" % i}})
    with open(records_path, "w", encoding="utf-8") as file:
        json.dump(records, file)
    acls_path = os.path.join(args.target, "acls.json")
    with open(acls_path, encoding="utf-8") as file:
        acls = json.load(file)
    acls.append({"CLASS": "SYS$APP", "ID": APP_ID, "ACL": "demo:x"})
    with open(acls_path, "w", encoding="utf-8") as file:
        json.dump(acls, file)
    app = os.path.join(args.target, "files", "Tests.Copies")
    os.makedirs(app)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "index.mjs"), app)


if __name__ == "__main__":
    main()
