"""The stand-in seed the random tester plays against: the main-road seed with a document class,
a class holding a field of every value type, a user who reads the server back, and the
tester's own application, which carries out the steps it is given.

Names are chosen to collide: the seeded documents hold files named from the same small table
the steps draw their names from.
"""

from __future__ import annotations

import json
import re
import shutil
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
MAIN_ROAD = REPO / "tools" / "standin" / "seed-main-road"

APP_NAME = "Tests.Random"
APP_ID = "00000000000000000000000000A10001"
DOC_CLASS_ID = "00000000000000000000000000A20001"
VAL_CLASS_ID = "00000000000000000000000000A20002"
DOC_CLASS = "DOCS"
VAL_CLASS = "VALS"

# The second session's user: reads everything, changes nothing of the documents.
READER = ("auditor", "auditor", "00000000000000000000000000000A07")
# A second user the scripts log in as for a second Session.
CLERK = ("clerk", "clerk", "00000000000000000000000000000A08")

# The seeded documents: ID, name and files (name, content). Their names come from the same
# table as the steps' names.
DOCUMENTS = [
    ("00000000000000000000000000D00001", "Alpha",
     [("a.txt", "A0"), ("b.txt", "B0"), ("sub/c.txt", "C0"), ("x:y?.txt", "X0")]),
    ("00000000000000000000000000D00002", "Beta",
     [("a.txt", "A1"), ("A.TXT", "A2"), ("\u00e9.txt", "E1")]),
]

# Value fields of the records class: column, script name, definition type, size.
VALUE_FIELDS = [
    ("NAME", "name", "VarString", 200),
    ("NUM", "num", "Int", None),
    ("BIG", "big", "LargeInt", None),
    ("DBL", "dbl", "Double", None),
    ("CUR", "cur", "Currency", None),
    ("FLAG", "flag", "Bool", None),
    ("DAY", "day", "Date", None),
    ("WHEN", "when", "DateTime", None),
    ("MEMO", "memo", "Memo", None),
]

_SYSTEM_FIELDS = [("ID", "FixString", 32), ("CLS", "VarString", 64), ("STATUS", "Int", None),
                  ("CUSR", "FixString", 32), ("OUSR", "FixString", 32),
                  ("MUSR", "FixString", 32), ("CDAT", "DateTime", None),
                  ("MDAT", "DateTime", None), ("RHASH", "FixString", 64)]


def _field_xml(index: int, source: str, name: str, js: str | None, type_: str,
               size: int | None, system: bool) -> str:
    lines = [f"    <field{index}>", f"      <source>{source}</source>", f"      <name>{name}</name>"]
    if js:
        lines.append(f"      <jsName>{js}</jsName>")
    lines += [f"      <label>{name.title()}</label>", f"      <type>{type_}</type>"]
    if size:
        lines.append(f"      <size>{size}</size>")
    lines.append("      <visibility>[]</visibility>" if system else
                 "      <visibility>[search,result,attribute]</visibility>")
    if system:
        lines.append("      <attributes>[system,value]</attributes>")
    lines.append(f"    </field{index}>")
    return "\n".join(lines)


def values_definition() -> str:
    fields = [_field_xml(i, VAL_CLASS, name, None, type_, size, True)
              for i, (name, type_, size) in enumerate(_SYSTEM_FIELDS)]
    fields += [_field_xml(len(fields) + i, VAL_CLASS, name, js, type_, size, False)
               for i, (name, js, type_, size) in enumerate(VALUE_FIELDS)]
    return ("<object version=\"4.0\" className=\"TClassDefinition\">\n"
            "  <category>Tests</category>\n"
            f"  <name>{VAL_CLASS}</name>\n  <jsName>Val</jsName>\n  <fields>\n"
            + "\n".join(fields) + "\n  </fields>\n</object>\n")


def documents_definition() -> str:
    """The application class's definition (a document class) under the documents' names."""
    text = (MAIN_ROAD / "classes" / "SYS$APP.def").read_text(encoding="utf-8")
    text = text.replace("SYS$APP", DOC_CLASS)
    return re.sub(r"<jsName>App</jsName>", "<jsName>Doc</jsName>", text, count=1)


def compose(seed: Path, app_source: Path) -> None:
    """Writes the whole seed folder."""
    shutil.copytree(MAIN_ROAD, seed)
    (seed / "classes" / f"{DOC_CLASS}.def").write_text(documents_definition(), encoding="utf-8")
    (seed / "classes" / f"{VAL_CLASS}.def").write_text(values_definition(), encoding="utf-8")

    classes = json.loads((seed / "classes.json").read_text(encoding="utf-8"))
    classes += [
        {"ID": DOC_CLASS_ID, "NAME": DOC_CLASS, "JSNAME": "Doc", "LABEL": "Documents",
         "FLAGS": ["HasFiles", "HasFileIntegrity"]},
        {"ID": VAL_CLASS_ID, "NAME": VAL_CLASS, "JSNAME": "Val", "LABEL": "Values",
         "FLAGS": 0},
    ]
    (seed / "classes.json").write_text(json.dumps(classes, indent=1), encoding="utf-8")

    users = json.loads((seed / "users.json").read_text(encoding="utf-8"))
    for name, password, user_id in (READER, CLERK):
        users.append({"ID": user_id, "NAME": name, "password": password, "LABEL": name.title()})
    (seed / "users.json").write_text(json.dumps(users, indent=1), encoding="utf-8")

    # The reader and the clerk see and run what demo sees and runs.
    acls = json.loads((seed / "acls.json").read_text(encoding="utf-8"))
    for entry in acls:
        demo = re.search(r"demo:([^;]*)", entry["ACL"])
        if demo:
            entry["ACL"] += f";{READER[0]}:{demo.group(1)};{CLERK[0]}:{demo.group(1)}"
    reader, clerk = READER[0], CLERK[0]
    acls += [
        {"CLASS": "SYS$CLASS", "ID": DOC_CLASS_ID,
         "ACL": f"demo:r,c,w,d,f,fa,fc,fi,fe;{reader}:r,fa,fe;{clerk}:r,fa,fe"},
        {"CLASS": "SYS$CLASS", "ID": VAL_CLASS_ID,
         "ACL": f"demo:r,c,w,d;{reader}:r;{clerk}:r,c,w,d"},
        {"CLASS": "SYS$APP", "ID": APP_ID, "ACL": f"demo:x;{reader}:x;{clerk}:x"},
    ]
    (seed / "acls.json").write_text(json.dumps(acls, indent=1), encoding="utf-8")

    records = json.loads((seed / "records.json").read_text(encoding="utf-8"))
    (seed / "files" / APP_NAME).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(app_source, seed / "files" / APP_NAME / "index.mjs")
    records.append({"CLASS": "SYS$APP", "ID": APP_ID,
                    "fields": {"NAME": APP_NAME, "LABEL": "Random tester", "TYP": "A"},
                    "files": [{"name": "index.mjs", "path": f"files/{APP_NAME}/index.mjs"}]})
    for doc_id, name, files in DOCUMENTS:
        entries = []
        for index, (file_name, content) in enumerate(files):
            stored = f"files/{doc_id}-{index}.bin"
            (seed / stored).write_bytes(content.encode("utf-8"))
            entries.append({"name": file_name, "path": stored,
                            "lastWriteTime": "2024-05-06T07:08:09.123Z"})
        records.append({"CLASS": DOC_CLASS, "ID": doc_id, "fields": {"NAME": name},
                        "files": entries})
    (seed / "records.json").write_text(json.dumps(records, indent=1), encoding="utf-8")
