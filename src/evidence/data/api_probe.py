# The api_facts probe: imports each named module, walks the dotted name, reads the signature and
# the package version, and prints one JSON line. Standard library only; the request comes in
# YELTO_API_REQ. Importing a module runs its top-level code; nothing else is called.
import ast
import difflib
import importlib
import inspect
import json
import os
import sys
import textwrap

ACCEPTED = (inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.KEYWORD_ONLY)


def load(parts):
    for n in range(len(parts), 0, -1):
        try:
            return importlib.import_module(".".join(parts[:n])), parts[n:]
        except BaseException:
            continue
    return None, None


def version_of(top):
    try:
        module = sys.modules.get(top) or importlib.import_module(top)
        value = getattr(module, "__version__", None)
        return None if value is None else str(value)
    except BaseException:
        return None


def is_none(node):
    return isinstance(node, ast.Constant) and node.value is None


def forwards(func, name, kwarg):
    for node in ast.walk(func):
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == name:
            for k in node.keywords:
                if k.arg is None and isinstance(k.value, ast.Name) and k.value.id == kwarg:
                    return True
    return False


# Resolve **kwargs forwarded to a default class without calling user code.
def forwarded(obj, keywords):
    try:
        target = inspect.unwrap(obj.__init__ if inspect.isclass(obj) else obj)
        tree = ast.parse(textwrap.dedent(inspect.getsource(target)))
    except BaseException:
        return None
    funcs = [n for n in ast.walk(tree) if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))]
    if not funcs or funcs[0].args.kwarg is None:
        return None
    func = funcs[0]
    kwarg = func.args.kwarg.arg
    names = getattr(target, "__globals__", {})
    for node in ast.walk(func):
        if not isinstance(node, ast.If):
            continue
        test = node.test
        if not (isinstance(test, ast.Compare) and isinstance(test.left, ast.Name) and len(test.ops) == 1
                and isinstance(test.ops[0], ast.Is) and is_none(test.comparators[0])):
            continue
        x = test.left.id
        if x in keywords or len(node.body) != 1 or not isinstance(node.body[0], ast.Assign):
            continue
        assign = node.body[0]
        if (len(assign.targets) != 1 or not isinstance(assign.targets[0], ast.Name) or assign.targets[0].id != x
                or not isinstance(assign.value, ast.Name)):
            continue
        cls = names.get(assign.value.id)
        if not inspect.isclass(cls) or not forwards(func, x, kwarg):
            continue
        try:
            params = list(inspect.signature(cls).parameters.values())
        except BaseException:
            continue
        if any(p.kind == inspect.Parameter.VAR_KEYWORD for p in params):
            continue
        return [p.name for p in params if p.kind in ACCEPTED]
    return None


def check(item):
    symbol = item.get("symbol", "")
    keywords = list(item.get("keywords", []))
    parts = symbol.split(".")
    module, rest = load(parts)
    if module is None:
        return {"symbol": symbol, "status": "module_missing", "suggestions": []}
    version = version_of(parts[0])
    obj = module
    for part in rest:
        try:
            found = hasattr(obj, part)
        except BaseException:
            found = False
        if not found:
            try:
                names = [n for n in dir(obj) if not n.startswith("_")]
            except BaseException:
                names = []
            return {"symbol": symbol, "status": "missing", "version": version, "detail": part,
                    "suggestions": difflib.get_close_matches(part, names, 3, 0.6)}
        obj = getattr(obj, part)
    signature = None
    accepted = None
    takes_any = False
    try:
        sig = inspect.signature(obj)
        signature = str(sig)
        params = list(sig.parameters.values())
        accepted = [p.name for p in params if p.kind in ACCEPTED]
        takes_any = any(p.kind == inspect.Parameter.VAR_KEYWORD for p in params)
        if takes_any and any(k not in accepted for k in keywords):
            extra = forwarded(obj, keywords)
            if extra is not None:
                accepted += extra
                takes_any = False
    except BaseException:
        pass
    rejected = []
    if accepted is not None and not takes_any:
        rejected = [k for k in keywords if k not in accepted]
    if rejected:
        suggestions = []
        for k in rejected:
            suggestions += difflib.get_close_matches(k, accepted, 2, 0.5)
        return {"symbol": symbol, "status": "bad_keyword", "signature": signature, "version": version,
                "detail": ",".join(rejected), "suggestions": suggestions}
    return {"symbol": symbol, "status": "ok", "signature": signature, "version": version, "suggestions": []}


def main():
    out = sys.stdout
    # A module that prints while it is imported must not spoil the answer line.
    sys.stdout = sys.stderr
    request = json.loads(os.environ.get("YELTO_API_REQ", "[]"))
    answers = []
    for item in request:
        try:
            answers.append(check(item))
        except BaseException as error:
            symbol = item.get("symbol", "") if isinstance(item, dict) else ""
            answers.append({"symbol": symbol, "status": "unknown", "detail": str(error)[:200],
                            "suggestions": []})
    out.write("\n" + json.dumps(answers, ensure_ascii=False) + "\n")
    out.flush()


main()
