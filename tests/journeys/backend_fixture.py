#!/usr/bin/env python3
"""The one local backend every journey shares: start <state folder> | stop <state folder>.

It runs scripts/backend on free loopback ports with a small demo catalogue and the journeys'
accounts (fixture.sql), and writes where it listens and its service key to backend.json in the
state folder, for the journeys to read. stop ends it and removes its data.
"""
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SEED_SIZE = os.environ.get("BRONTAVELA_JOURNEY_SEED_SIZE", "400")


def ephemeral_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def free_ports(count):
    # Below the range outgoing connections draw from, so no client takes one before the server binds.
    held, ports = [], []
    high = ephemeral_low()
    while len(ports) < count:
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", random.randint(20000, high - 1)))
        except OSError:
            s.close()
            continue
        held.append(s)
        ports.append(s.getsockname()[1])
    for s in held:
        s.close()
    return ports


def script_env(state):
    env = dict(os.environ)
    env.update({
        "BRONTAVELA_BACKEND_DIR": state["data"],
        "BRONTAVELA_PG_PORT": str(state["pg_port"]),
        "BRONTAVELA_GATEWAY_PORT": str(state["gateway_port"]),
        "BRONTAVELA_GATEWAY_BIN": state["gateway_bin"],
        "BRONTAVELA_PG_FAST": "1",
        # Several programs sign in at once against this one backend on a busy CI machine: a request
        # waits longer for a free worker than the 2 s after which a lone server sheds load.
        "BRONTAVELA_POOL_WAIT_MS": "15000",
    })
    return env


def backend(state, *args, **kw):
    return subprocess.run([os.path.join(ROOT, "scripts", "backend"), *args], env=script_env(state),
                          text=True, capture_output=True, **kw)


def start(folder, gateway_bin):
    os.makedirs(folder, exist_ok=True)
    stop(folder)
    # Under /tmp: when run as root, PostgreSQL's own user must reach the data through every parent.
    data = tempfile.mkdtemp(prefix="brontavela-journeys-")
    os.chmod(data, 0o755)
    state = {"data": data, "gateway_bin": gateway_bin}
    for attempt in range(4):
        state["pg_port"], state["gateway_port"] = free_ports(2)
        done = backend(state, "start", "--seed-size", SEED_SIZE)
        if done.returncode == 0:
            break
        if "in use" not in done.stdout + done.stderr or attempt == 3:
            sys.exit("scripts/backend start failed:\n" + done.stdout + done.stderr)
        backend(state, "stop")
    setup = backend(state, "psql", "-v", "ON_ERROR_STOP=1", "-q", "-f", os.path.join(HERE, "fixture.sql"))
    if setup.returncode != 0:
        backend(state, "stop")
        sys.exit("the journeys' fixture failed:\n" + setup.stdout + setup.stderr)
    # The accounts' ids, for the journeys' checks of what the program wrote for whom.
    users = backend(state, "psql", "-At", "-F", "|", "-c", "select email, id from auth.users").stdout
    state["users"] = dict(line.split("|") for line in users.splitlines() if "|" in line)
    keys = backend(state, "keys").stdout
    state["service_key"] = re.search(r"Service key:\s*(\S+)", keys).group(1)
    state["anon_key"] = re.search(r"Anon key:\s*(\S+)", keys).group(1)
    state["url"] = f"http://127.0.0.1:{state['gateway_port']}"
    with open(os.path.join(folder, "backend.json"), "w") as f:
        json.dump(state, f, indent=2)
    print(f"journey backend at {state['url']} (data in {data})")


def stop(folder):
    path = os.path.join(folder, "backend.json")
    if not os.path.exists(path):
        return
    with open(path) as f:
        state = json.load(f)
    backend(state, "stop")
    shutil.rmtree(state["data"], ignore_errors=True)
    os.remove(path)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "start":
        start(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else os.path.join(ROOT, "build", "bin", "brontavela_gateway"))
    elif len(sys.argv) == 3 and sys.argv[1] == "stop":
        stop(sys.argv[2])
    else:
        sys.exit(__doc__)
