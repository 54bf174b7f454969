#!/usr/bin/env python3
"""Map reads through the gateway at several client counts: throughput and latency percentiles.

    load.py BASE_URL ANON_KEY [--seconds N] [--clients 1,16,64,256]

Each client is a thread with its own kept-alive connection, calling business_clusters over
Greece at zoom 7 as a signed-in seller, back to back, for N seconds per client count."""
import argparse, http.client, json, threading, time, urllib.parse

p = argparse.ArgumentParser()
p.add_argument("base"); p.add_argument("anon")
p.add_argument("--seconds", type=float, default=10)
p.add_argument("--clients", default="1,16,64,256")
a = p.parse_args()
host = urllib.parse.urlparse(a.base)

def connect():
    return http.client.HTTPConnection(host.hostname, host.port, timeout=30)

c = connect()
c.request("POST", "/auth/v1/token?grant_type=password",
          json.dumps({"email": "seller1@demo.brontavela.gr", "password": "Brontavela-demo-2026"}),
          {"apikey": a.anon, "Content-Type": "application/json"})
token = json.loads(c.getresponse().read())["access_token"]
headers = {"apikey": a.anon, "Authorization": "Bearer " + token, "Content-Type": "application/json"}
body = json.dumps({"p_min_lat": 34.8, "p_min_lng": 19.3, "p_max_lat": 41.8, "p_max_lng": 28.3, "p_zoom": 7})

def client(stop, out):
    conn = connect()
    while time.monotonic() < stop:
        t = time.monotonic()
        try:
            conn.request("POST", "/rest/v1/rpc/business_clusters", body, headers)
            r = conn.getresponse(); r.read()
            out.append((time.monotonic() - t, r.status))
        except Exception:
            out.append((time.monotonic() - t, 0)); conn.close(); conn = connect()

print("| clients | req/s | p50 ms | p99 ms | errors |")
print("|---|---|---|---|---|")
for n in [int(x) for x in a.clients.split(",")]:
    results = [[] for _ in range(n)]
    stop = time.monotonic() + a.seconds
    threads = [threading.Thread(target=client, args=(stop, results[i])) for i in range(n)]
    start = time.monotonic()
    for t in threads: t.start()
    for t in threads: t.join()
    elapsed = time.monotonic() - start
    lat = sorted(x for r in results for x, s in r if s == 200)
    errors = sum(1 for r in results for _, s in r if s != 200)
    pct = lambda q: 1000 * lat[min(len(lat) - 1, int(q * len(lat)))] if lat else float("nan")
    print(f"| {n} | {len(lat) / elapsed:.0f} | {pct(0.5):.1f} | {pct(0.99):.1f} | {errors} |", flush=True)
