#!/usr/bin/env python3
"""Reads a calendar file the way a calendar program would and prints its event as JSON."""
import json
import sys

from icalendar import Calendar

with open(sys.argv[1], "rb") as f:
    cal = Calendar.from_ical(f.read())
events = [c for c in cal.walk() if c.name == "VEVENT"]
alarms = [c for c in cal.walk() if c.name == "VALARM"]
ev = events[0]
out = {
    "events": len(events),
    "uid": str(ev.get("UID")),
    "summary": str(ev.get("SUMMARY")),
    "location": str(ev.get("LOCATION")) if ev.get("LOCATION") is not None else None,
    "description": str(ev.get("DESCRIPTION")) if ev.get("DESCRIPTION") is not None else None,
    "start": ev.decoded("DTSTART").isoformat(),
    "end": ev.decoded("DTEND").isoformat(),
    "alarm": str(alarms[0].get("DESCRIPTION")) if alarms else None,
    "trigger": str(alarms[0].decoded("TRIGGER")) if alarms else None,
}
print(json.dumps(out, ensure_ascii=False))
