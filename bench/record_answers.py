"""Record listings for the benchmarks: success envelopes of records about 2 KB
wide (CJK text, ids beyond 2^53, a float), built to a chosen size."""

import json

# Within velmora's bound on a service answer's body: 20 MiB.
RESPONSE_LIMIT = 20 * 2**20


def record(i):
    values = {str(2000000000000000000 + f): f"值{i}-{f}-" + "x" * 118 for f in range(12)}
    values["2000000000000000100"] = 1234.5 + i
    return {"id": str(1000000000000000000 + i), "createdAt": "2026-12-16T08:00:00Z",
            "amount": f"{i}.50", "values": values}


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def envelope(data):
    return compact({"code": None, "success": True, "message": "", "data": data})


def listing_of_size(size):
    """A one-page listing of as many records as fit in `size` bytes: (its bytes, its rows)."""
    head, tail = envelope({"rows": [], "nextCursor": None}).split(b"[]")
    rows, used = [], len(head) + len(tail) + 2
    while True:
        row = compact(record(len(rows)))
        if used + len(row) + 1 > size:
            break
        rows.append(row)
        used += len(row) + 1
    return head + b"[" + b",".join(rows) + b"]" + tail, len(rows)
