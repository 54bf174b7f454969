#!/usr/bin/env python3
"""Writes the SQL that puts one build's map functions on a kept benchmark catalogue.

    bench/map_queries/flip.py REV OUT.sql     # the functions of schema/04_map_and_grid.sql at git REV
                                              # (and the team writers of 03_team_work.sql)
    bench/map_queries/flip.py - OUT.sql       # those of the working tree

A catalogue is seeded once; the map's functions of two builds then take turns on it (see
bench/README.md, "Map queries"), so that both are timed over the same rows in the same minutes.
Every function of the file is replaced (`create or replace`); the pending changes of the grids
are folded first when the other build has them, and their table and functions are made or
dropped to match the build. The grids' own indexes (other than their keys) are made or dropped
to match the build too: those it defines and the working tree's that it lacks, and so are the
indexes of the businesses (`schema/01_catalogue.sql`) and of the team's rows of the map. A generated
column of the team's rows that the build has is added when missing (and left in place for a build
without it, which never reads it). The cell totals' sums of the new businesses' positions
(`new_lat`, `new_lng`) are added, summed from the catalogue and taken into the key's included
columns, or dropped with them, to match the build. Other tables and indexes are left as they are.
"""
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCHEMA = "backend/schema/04_map_and_grid.sql"
# The team's writes that run the map's triggers (a do-not-call, a status save), flipped with them.
TEAM_WORK = "backend/schema/03_team_work.sql"


CATALOGUE = "backend/schema/01_catalogue.sql"


def source(rev, path=SCHEMA):
    if rev == "-":
        return (ROOT / path).read_text()
    return subprocess.run(["git", "-C", str(ROOT), "show", f"{rev}:{path}"], check=True, capture_output=True,
                          text=True).stdout


def functions(text):
    return [(m.group(1), m.group(0).replace("create function", "create or replace function", 1))
            for m in re.finditer(r"^create function public\.(\w+)\(.*?\bas \$\$.*?\$\$;\n", text, re.S | re.M)]


GRID_INDEX = re.compile(r"^create index (\w+) on public\.(?:business_map_cells|business_map_cell_totals|"
                        r"business_map_team_cells|business_map_team_points|businesses)\b.*?;\n", re.S | re.M)


def grid_indexes(text):
    return {m.group(1): m.group(0).replace("create index", "create index if not exists", 1)
            for m in GRID_INDEX.finditer(text)}


def build_indexes(rev):
    return {**grid_indexes(source(rev, CATALOGUE)), **grid_indexes(source(rev))}


def team_points_generated(text):
    start = text.find("create table public.business_map_team_points (")
    if start < 0:
        return []
    table = text[start:text.index("\n);", start)]
    return [f"alter table public.business_map_team_points add column if not exists {m.group(1)};"
            for m in re.finditer(r"^  (\w+ \w+ generated always as .*? stored),?$", table, re.M)]


TOTALS_KEY = re.compile(r"create table public\.business_map_cell_totals \(.*?(primary key \(.*?\) include \(.*?\))\n",
                        re.S)


def totals_columns(text):
    """The cell totals' new positions made (summed from the catalogue, after the fold above) or
    dropped, and the key's included columns to match."""
    key = TOTALS_KEY.search(text).group(1)
    has = ("select 1 from pg_attribute where attrelid = 'public.business_map_cell_totals'::regclass"
           " and attname = 'new_lat' and not attisdropped")
    if "new_lat" in key:
        return ("do $do$ begin if not exists (" + has + ") then\n"
                "alter table public.business_map_cell_totals add column new_lat double precision not null default 0,"
                " add column new_lng double precision not null default 0;\n"
                "update public.business_map_cell_totals c set new_lat = r.slat, new_lng = r.slng\n"
                "from (select z::smallint as zoom, b.grid_x >> (public.map_grid_max_zoom() - z) as cx,"
                " b.grid_y >> (public.map_grid_max_zoom() - z) as cy, b.is_chain, coalesce(b.website_status, 'none') as web,"
                " sum(b.lat) as slat, sum(b.lng) as slng\n"
                "      from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z,"
                " public.business_map_new_window w\n"
                "      where b.discovered and not b.hidden and b.first_seen_at > w.new_after group by 1, 2, 3, 4, 5) r\n"
                "where (c.zoom, c.cx, c.cy, c.is_chain, c.web) = (r.zoom, r.cx, r.cy, r.is_chain, r.web);\n"
                "alter table public.business_map_cell_totals drop constraint business_map_cell_totals_pkey,"
                " add " + key + ";\n"
                "end if; end $do$;")
    return ("do $do$ begin if exists (" + has + ") then\n"
            "alter table public.business_map_cell_totals drop constraint business_map_cell_totals_pkey;\n"
            "alter table public.business_map_cell_totals drop column new_lat, drop column new_lng, add " + key + ";\n"
            "end if; end $do$;")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    text = source(sys.argv[1])
    wanted = functions(text)
    # The functions any build of the pending changes has, dropped when this one lacks them.
    pending_functions = ["business_map_pending_most", "business_map_cells_add", "business_map_cells_pending_fold",
                         "business_map_pending_cells", "business_map_new_moved"]
    out = ["\\set ON_ERROR_STOP 1", "set client_min_messages = warning;", "begin;",
           "do $$ begin if to_regclass('public.business_map_cells_pending') is not null then"
           " perform public.business_map_cells_pending_fold(); end if; end $$;"]
    start = text.find("create table public.business_map_cells_pending")
    if start >= 0:
        ddl = text[start:text.index("\n\n", start)]
        policy = re.search(r"^create policy business_map_cells_pending_read .*?;\n", text, re.S | re.M).group(0)
        out.append("do $do$ begin if to_regclass('public.business_map_cells_pending') is null then\n"
                   + ddl + "\n" + policy + "end if; end $do$;")
    out.append(totals_columns(text))
    # Dropped and made again, as their arguments or columns may differ between the builds.
    out += [f"drop function if exists public.{name} cascade;" for name in pending_functions]
    out += [body for _, body in wanted]
    out += [body for _, body in functions(source(sys.argv[1], TEAM_WORK))]
    # An index one build reads and the other lacks: made (from its build's text) or dropped, so
    # that neither build's plans nor writes count an index of the other.
    out += team_points_generated(text)
    indexes = build_indexes(sys.argv[1])
    for name in sorted(set(indexes) | set(build_indexes("-"))):
        out.append(indexes[name] if name in indexes else f"drop index if exists public.{name};")
    if start < 0:
        out.append("drop table if exists public.business_map_cells_pending;")
    out.append("commit;")
    Path(sys.argv[2]).write_text("\n".join(out) + "\n")


main()
