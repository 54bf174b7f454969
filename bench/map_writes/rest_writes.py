#!/usr/bin/env python3
"""One move and one do-not-call through the gateway's REST, committed, as the application sends them,
each beside its peer without the map's upkeep (bare_peer.sql) in the same loop.

    rest_writes.py BASE_URL ANON_KEY SERVICE_KEY [--runs N] [--seed N] [--times FILE]

A move is PATCH /rest/v1/businesses?id=eq.ID with the new position (the service key: catalogue
corrections are the service's), timed from the request to the answer, and moved back the same
way (timed apart: the way back finds its pages cached); do-not-call is POST
/rest/v1/rpc/mark_do_not_call as seller1 of the demo team with the reason "bench" (rest_run undoes
those afterwards in the database, as the administrator). The peers are the same requests on
bench_bare_businesses and to bench_bare_mark_do_not_call. Businesses are picked at random (on the
maps, not on the do-not-call list), each from the table its write goes to. Every write counts, the
first ones over uncached pages too. Prints one line per write kind: runs, median, p95 and max in
ms; --times appends every time as "kind<TAB>ms" to FILE."""
import argparse, http.client, json, random, statistics, time, urllib.parse, uuid

p = argparse.ArgumentParser()
p.add_argument("base"); p.add_argument("anon"); p.add_argument("service")
p.add_argument("--runs", type=int, default=20)
p.add_argument("--seed", type=int, default=42)
p.add_argument("--times")
a = p.parse_args()
host = urllib.parse.urlparse(a.base)
conn = http.client.HTTPConnection(host.hostname, host.port, timeout=30)
random.seed(a.seed)


def call(method, path, body=None, key=a.anon, token=None, prefer=None):
    headers = {"apikey": key, "Authorization": "Bearer " + (token or key), "Content-Type": "application/json"}
    if prefer:
        headers["Prefer"] = prefer
    t = time.perf_counter()
    conn.request(method, path, json.dumps(body) if body is not None else None, headers)
    r = conn.getresponse()
    data = r.read()
    ms = (time.perf_counter() - t) * 1000
    if r.status >= 300:
        raise SystemExit(f"{method} {path}: {r.status} {data[:300]!r}")
    return (json.loads(data) if data else None), ms


def sign_in(email):
    answer, _ = call("POST", "/auth/v1/token?grant_type=password",
                     {"email": email, "password": "Brontavela-demo-2026"})
    return answer["access_token"]


seller = sign_in("seller1@demo.brontavela.gr")


def random_business(table):
    start = uuid.UUID(int=random.getrandbits(128))
    rows, _ = call("GET", f"/rest/v1/{table}?select=id,lat,lng&hidden=is.false&id=gte.{start}&order=id&limit=1",
                   key=a.service)
    return rows[0] if rows else random_business(table)


times = {}
for i in range(a.runs):
    for bare in (False, True):
        table, rpc, suffix = ("bench_bare_businesses", "bench_bare_mark_do_not_call", " bare") if bare \
            else ("businesses", "mark_do_not_call", "")
        b = random_business(table)
        _, ms1 = call("PATCH", f"/rest/v1/{table}?id=eq.{b['id']}", {"lat": b["lat"] + 0.013, "lng": b["lng"] - 0.021},
                      key=a.service, prefer="return=minimal")
        _, ms2 = call("PATCH", f"/rest/v1/{table}?id=eq.{b['id']}", {"lat": b["lat"], "lng": b["lng"]},
                      key=a.service, prefer="return=minimal")
        b = random_business(table)
        _, ms3 = call("POST", f"/rest/v1/rpc/{rpc}", {"p_business_id": b["id"], "p_reason": "bench"}, token=seller)
        times.setdefault("move" + suffix, []).append(ms1)
        times.setdefault("move back" + suffix, []).append(ms2)  # its pages were just read: the cached case
        times.setdefault("mark_do_not_call" + suffix, []).append(ms3)

if a.times:
    with open(a.times, "a") as f:
        for kind, values in times.items():
            f.writelines(f"{kind}\t{ms}\n" for ms in values)


def p95(values):
    return sorted(values)[min(len(values) - 1, int(0.95 * len(values)))]


for kind, values in times.items():
    print(f"REST {kind}: runs {len(values)}, median {statistics.median(values):.2f} ms, p95 {p95(values):.2f} ms, "
          f"max {max(values):.2f} ms", flush=True)
