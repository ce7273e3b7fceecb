"""The stand-in package's own shape: its modules import each other without a circle, and the
help text lists every request path that has a handler."""

from __future__ import annotations

import ast
import subprocess
import sys
import unittest
from pathlib import Path

from orvandel_standin import server  # noqa: F401 - registers every handler
from orvandel_standin.handlers import served_paths

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "orvandel_standin"


def package_imports() -> dict[str, set[str]]:
    """Each module's imports of sibling modules, at the top and inside functions."""
    modules = {path.stem for path in PACKAGE.glob("*.py")}
    graph = {}
    for name in modules:
        tree = ast.parse((PACKAGE / f"{name}.py").read_text(encoding="utf-8"))
        imported = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom) and node.level == 1:
                if node.module:
                    imported.add(node.module.split(".")[0])
                else:
                    imported.update(alias.name for alias in node.names)
        graph[name] = imported & modules
    return graph


def find_circle(graph: dict[str, set[str]]) -> list[str]:
    """One import circle as a path of module names, or an empty list."""
    state: dict[str, int] = {}
    path: list[str] = []

    def visit(name: str) -> list[str]:
        state[name] = 1
        path.append(name)
        for target in sorted(graph[name]):
            if state.get(target) == 1:
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        state[name] = 2
        path.pop()
        return []

    for name in sorted(graph):
        if name not in state:
            found = visit(name)
            if found:
                return found
    return []


class PackageShapeTest(unittest.TestCase):
    def test_no_module_imports_itself_through_others(self):
        self.assertEqual(find_circle(package_imports()), [])

    def test_the_circle_finder_sees_a_circle(self):
        self.assertEqual(find_circle({"a": {"b"}, "b": {"c"}, "c": {"a"}}), ["a", "b", "c", "a"])

    def test_shared_helpers_import_no_handler_module(self):
        graph = package_imports()
        for helper in ("request_helpers", "classes", "class_schema", "class_metadata", "schema",
                       "schema_model", "conditions", "rights"):
            with self.subTest(helper=helper):
                self.assertEqual({name for name in graph[helper] if name.endswith("_handlers")},
                                 set())

    def test_help_lists_every_served_request(self):
        text = subprocess.run([sys.executable, str(ROOT / "standin.py"), "--help"],
                              capture_output=True, text=True, check=True, timeout=60).stdout
        paths = served_paths()
        self.assertIn("/login", paths)
        self.assertIn("/record/query/select", paths)
        words = {word.strip(",") for word in text.split()}
        self.assertEqual([path for path in paths if path not in words], [])
        self.assertNotIn("Every other request path answers", text)


if __name__ == "__main__":
    unittest.main()
