#!/usr/bin/env python3
"""One move and one do-not-call through the gateway's REST, committed, as the application sends them.

    rest_writes.py BASE_URL ANON_KEY SERVICE_KEY [--runs N] [--seed N]

A move is PATCH /rest/v1/businesses?id=eq.ID with the new position (the service key: catalogue
corrections are the service's), timed from the request to the answer, and moved back the same
way (timed apart: the way back finds its pages cached); do-not-call is POST
/rest/v1/rpc/mark_do_not_call as seller1 of the demo team with the reason "bench" (rest_run undoes
those afterwards in the database, as the administrator). Businesses are picked at random (on the
maps, not on the do-not-call list). Prints one
line per write kind: runs, median, p95 and max in ms."""
import argparse, http.client, json, random, statistics, time, urllib.parse, uuid

p = argparse.ArgumentParser()
p.add_argument("base"); p.add_argument("anon"); p.add_argument("service")
p.add_argument("--runs", type=int, default=20)
p.add_argument("--seed", type=int, default=42)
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


def random_business():
    start = uuid.UUID(int=random.getrandbits(128))
    rows, _ = call("GET", f"/rest/v1/businesses?select=id,lat,lng&hidden=is.false&id=gte.{start}&order=id&limit=1",
                   key=a.service)
    return rows[0] if rows else random_business()


times = {"move": [], "move back": [], "mark_do_not_call": []}
for i in range(a.runs + 1):  # the first of each is a warm-up
    b = random_business()
    _, ms1 = call("PATCH", f"/rest/v1/businesses?id=eq.{b['id']}", {"lat": b["lat"] + 0.013, "lng": b["lng"] - 0.021},
                  key=a.service, prefer="return=minimal")
    _, ms2 = call("PATCH", f"/rest/v1/businesses?id=eq.{b['id']}", {"lat": b["lat"], "lng": b["lng"]},
                  key=a.service, prefer="return=minimal")
    b = random_business()
    _, ms3 = call("POST", "/rest/v1/rpc/mark_do_not_call", {"p_business_id": b["id"], "p_reason": "bench"}, token=seller)
    if i > 0:
        times["move"].append(ms1)
        times["move back"].append(ms2)  # its pages were just read: the cached case
        times["mark_do_not_call"].append(ms3)

for kind, values in times.items():
    values.sort()
    p95 = values[min(len(values) - 1, int(0.95 * len(values)))]
    print(f"REST {kind}: runs {len(values)}, median {statistics.median(values):.2f} ms, p95 {p95:.2f} ms, "
          f"max {values[-1]:.2f} ms", flush=True)
