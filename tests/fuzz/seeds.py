#!/usr/bin/env python3
"""Writes each fuzz target's seed corpus from the tests' own fixtures: the string literals of the
tests that drive the same parser, and the fixture files they read.

    seeds.py OUTDIR   ->  OUTDIR/<target>/<sha1 of the seed>
"""
import hashlib
import json
import re
import sys
from pathlib import Path

TESTS = Path(__file__).resolve().parent.parent

# target: (test sources whose literals seed it, fixture files taken whole, prefixes, keep)
# A prefix is put before every seed, once per prefix: the targets whose first byte picks a mode
# get each seed in each mode. keep: which literals fit the parser.
def any_text(s):
    return True

def jsonish(s):
    return s.lstrip()[:1] in ("{", "[")

TARGETS = {
    "csv": (["features/import/tst_csv_import.cpp", "features/import/tst_import_page_model.cpp",
             "features/radar/tst_gemi_csv.cpp"], ["features/radar/leads_golden.csv"], [b""], any_text),
    "update_manifest": (["features/updates/tst_update_service.cpp", "features/updates/tst_app_updates.cpp",
                         "features/updates/update_fixture.h"], [], [b"\x00", b"\x01"], any_text),
    "records": (["data/tst_company_records.cpp", "data/tst_map_records.cpp", "data/tst_models.cpp",
                 "data/tst_company_clients.cpp", "data/tst_lead_procedures.cpp"],
                ["features/radar/leads_fixture.json"], [b""], jsonish),
    "filters_location": (["data/tst_filters.cpp", "app/tst_router.cpp", "features/browse/tst_browse_filter_link.cpp"],
                         [], [b""], lambda s: "=" in s or s.startswith("/")),
    "dictation_rules": (["ai/tst_dictation_rules.cpp"], [], [b"\x00\x00\x00\x00", b"\x80\x51\x01\x00"], any_text),
    "help_question": (["help/tst_help_engine.cpp", "help/tst_help_page.cpp"], [], [b""], any_text),
    "assistant_answer": (["ai/tst_ai_service.cpp", "ai/tst_ai_client.cpp"], [], [b"\x00", b"\x01", b"\x02"], any_text),
    "rest_query": (["backend/tst_gateway_units.cpp", "backend/tst_rest_contract.cpp", "backend/tst_gateway_hardening.cpp",
                    "platform/tst_rest_client.cpp"], [], [b""], any_text),
    "jwt": (["backend/tst_gateway_units.cpp", "backend/tst_auth_units.cpp", "platform/test_tokens.h", "app/jwt.h"], [],
            [b"\x00", b"\x01"], any_text),
    "feed_frame": (["backend/tst_realtime_feed.cpp", "platform/tst_realtime.cpp", "platform/scripted_phoenix_server.h"],
                   [], [b""], any_text),
}

# Whole inputs the tests build from pieces (so no single literal holds them): the update fixture's
# valid payload, a join frame of the feed tests, a token's claims as the auth tests sign them.
ASSEMBLED = {
    "update_manifest": [b"\x00" + json.dumps({
        "schema": 1, "app": "gr.brontavela.test", "version": "1.2.3", "build": 7,
        "platforms": {"windows": {"url": "https://updates.example.test/downloads/Brontavela-1.2.3-setup.exe",
                                  "size": 1024, "sha256": "a" * 64}},
        "notes": "Διορθώσεις", "notes_en": "Fixes"}, ensure_ascii=False, separators=(",", ":")).encode()],
    "feed_frame": [json.dumps({
        "topic": "realtime:leads", "event": "phx_join", "ref": "1", "join_ref": "1",
        "payload": {"config": {"postgres_changes": [{"event": "*", "schema": "public", "table": "business_status",
                                                     "filter": "business_id=eq.b1"},
                                                    {"event": "INSERT", "schema": "public", "table": "notes",
                                                     "filter": "id=in.(1,2,3)"}]},
                    "access_token": "x"}}).encode(),
                   json.dumps(["1", "2", "realtime:leads", "postgres_changes", {"data": {
                       "type": "UPDATE", "schema": "public", "table": "business_status",
                       "columns": [{"name": "tags", "type": "_text"}, {"name": "n", "type": "int4"},
                                   {"name": "j", "type": "jsonb"}, {"name": "at", "type": "timestamptz"}],
                       "record": {"tags": "{a,\"b c\",NULL}", "n": "5", "j": "{\"k\":1}",
                                  "at": "2026-01-01 10:00:00+00"}}, "ids": [1]}]).encode()],
    "jwt": [b"\x00" + json.dumps({"iss": "supabase", "role": "authenticated", "sub": "u1", "iat": 1767225000,
                                   "exp": 1767229200}).encode(),
            b"\x00" + json.dumps({"role": "anon", "nbf": 1767225000}).encode()],
}

RAW = re.compile(r'R"([^()\\ ]{0,16})\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", '"': '"', "'": "'", "\\": "\\", "?": "?", "a": "\a",
           "b": "\b", "f": "\f", "v": "\v"}


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\" or i + 1 >= len(body):
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            digits = re.match(r"[0-9A-Fa-f]{1,2}", body[i + 2:])
            if digits:
                out.append(chr(int(digits.group(0), 16)))
                i += 2 + len(digits.group(0))
                continue
        if e == "u":
            digits = re.match(r"[0-9A-Fa-f]{4}", body[i + 2:])
            if digits:
                out.append(chr(int(digits.group(0), 16)))
                i += 6
                continue
        out.append(ESCAPES.get(e, e))
        i += 2
    return "".join(out)


def literals(source):
    # Raw literals first, then the rest with the raw ones blanked out.
    found = [m.group(2) for m in RAW.finditer(source)]
    rest = RAW.sub('""', source)
    rest = re.sub(r"//[^\n]*", "", rest)
    found += [unescape(m.group(1)) for m in PLAIN.finditer(rest)]
    return found


def main():
    out = Path(sys.argv[1])
    for target, (sources, files, prefixes, keep) in TARGETS.items():
        seeds = set()
        for name in sources:
            path = TESTS / name
            if path.exists():
                seeds.update(s.encode("utf-8", "surrogatepass") for s in literals(path.read_text("utf-8"))
                             if len(s) >= 2 and keep(s))
        for name in files:
            path = TESTS / name
            if not path.exists():
                continue
            data = path.read_bytes()
            seeds.add(data)
            if path.suffix == ".json":
                value = json.loads(data)
                for element in value if isinstance(value, list) else [value]:
                    seeds.add(json.dumps(element, ensure_ascii=False).encode())
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for seed in seeds:
            if len(seed) > 16384:
                continue
            for prefix in prefixes:
                data = prefix + seed
                (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)
        for data in ASSEMBLED.get(target, []):  # already in their mode
            (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


if __name__ == "__main__":
    main()
