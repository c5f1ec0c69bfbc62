#!/usr/bin/env python3
"""Renders Home Assistant value templates with Jinja2 in a sandbox, as Home Assistant does.

stdin:  {"cases": [{"state": <the state topic's JSON>, "templates": {"<name>": "<template>", ...}}, ...]}
stdout: {"results": [{"<name>": "<rendered text>" or "ERROR: <why>", ...}, ...]}
Exit status 3 when Jinja2 is not installed (Debian: python3-jinja2).
"""
import json
import sys

try:
    from jinja2 import StrictUndefined
    from jinja2.sandbox import ImmutableSandboxedEnvironment
except ImportError:
    sys.stderr.write("python3-jinja2 is not installed\n")
    sys.exit(3)

env = ImmutableSandboxedEnvironment(undefined=StrictUndefined)


def render(template, state):
    try:
        return env.from_string(template).render(value_json=state)
    except Exception as error:  # any failure is a result the test reports
        return "ERROR: %s: %s" % (type(error).__name__, error)


cases = json.load(sys.stdin)["cases"]
results = [{name: render(t, case["state"]) for name, t in case["templates"].items()} for case in cases]
json.dump({"results": results}, sys.stdout, ensure_ascii=False)
