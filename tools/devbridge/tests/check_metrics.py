#!/usr/bin/python3
"""Reads the dev bridge's /metrics text with the Prometheus client's own parser.

usage: check_metrics.py FILE [REQUESTS ERRORS]
Exits 0 when the text parses and holds the families the monitoring pages read,
with consistent histogram samples (and, when given, the expected totals).
"""
import math
import sys

from prometheus_client.parser import text_string_to_metric_families


def fail(message):
    print("check_metrics: " + message, file=sys.stderr)
    sys.exit(1)


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    families = {f.name: f for f in text_string_to_metric_families(text)}

    # The client names counter families without their _total suffix.
    expected = {
        "kestova_info": "gauge",
        "kestova_requests": "counter",
        "kestova_errors": "counter",
        "kestova_slow_queries": "counter",
        "kestova_query_cache_hits": "counter",
        "kestova_query_cache_misses": "counter",
        "kestova_bridge_legacy_path_requests": "counter",
        "kestova_request_duration_ms": "histogram",
        "kestova_bridge_sessions": "gauge",
        "kestova_process_resident_memory_bytes": "gauge",
    }
    for name, kind in expected.items():
        if name not in families:
            fail("missing family " + name)
        if families[name].type != kind:
            fail("%s is %s, expected %s" % (name, families[name].type, kind))
        if not families[name].documentation:
            fail(name + " has no HELP text")
        for s in families[name].samples:
            if s.timestamp is not None:
                fail(s.name + " carries a timestamp")

    info = families["kestova_info"].samples
    if len(info) != 1 or not info[0].labels.get("version") or info[0].value != 1:
        fail("kestova_info needs one sample with a version label and the value 1")

    def value(family, sample):
        found = [s.value for s in families[family].samples if s.name == sample and not s.labels]
        if len(found) != 1:
            fail("expected one unlabelled sample " + sample)
        return found[0]

    hist = families["kestova_request_duration_ms"].samples
    buckets = [(float(s.labels["le"]), s.value) for s in hist if s.name.endswith("_bucket")]
    if not buckets or not math.isinf(buckets[-1][0]):
        fail("the histogram must end with the +Inf bucket")
    bounds = [b for b, _ in buckets]
    counts = [c for _, c in buckets]
    if bounds != sorted(bounds) or counts != sorted(counts):
        fail("histogram buckets must grow in bound and count")
    count = value("kestova_request_duration_ms", "kestova_request_duration_ms_count")
    total = value("kestova_request_duration_ms", "kestova_request_duration_ms_sum")
    if counts[-1] != count or total < 0:
        fail("the +Inf bucket must equal _count, and _sum be non-negative")

    requests = value("kestova_requests", "kestova_requests_total")
    errors = value("kestova_errors", "kestova_errors_total")
    if count != requests:
        fail("every request is observed once by the histogram")
    if value("kestova_process_resident_memory_bytes", "kestova_process_resident_memory_bytes") <= 0:
        fail("resident memory must be positive")
    if len(sys.argv) >= 4 and (requests, errors) != (float(sys.argv[2]), float(sys.argv[3])):
        fail("requests/errors are %s/%s, expected %s/%s" % (requests, errors, sys.argv[2], sys.argv[3]))


if __name__ == "__main__":
    main()
