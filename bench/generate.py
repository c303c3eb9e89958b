#!/usr/bin/env python3
"""Writes a large compose document for whole-process benchmarks.

usage: generate.py [--kept] SERVICES SEED [ENVIRONMENT PORTS] > file.yml
Every document defines SERVICES services with lists of environment entries,
labels, ports and volumes, and shares half of its names with a document of
another seed, so that merges meet both new and existing names. With
ENVIRONMENT and PORTS, the first service holds that many environment entries
and published ports instead, to weigh on the keyed list merges. With --kept,
every service also has keys that only the keep-all mode reads: build,
healthcheck, restart and logging; the rest of the document stays the same.
"""
import random
import sys


def kept_keys(name: str, seed: int) -> list[str]:
    return ["    build:", f"      context: ./{name}", "      args:", f"        SEED: \"{seed}\"",
            "    healthcheck:", "      test: [\"CMD\", \"curl\", \"-f\", \"http://localhost:8080/health\"]",
            "      interval: 30s", "      retries: 3",
            "    restart: unless-stopped",
            "    logging:", "      driver: json-file", "      options: {max-size: 10m, max-file: \"3\"}"]


def main() -> None:
    args = sys.argv[1:]
    kept = "--kept" in args
    if kept:
        args.remove("--kept")
    count = int(args[0])
    seed = int(args[1])
    environment = int(args[2]) if len(args) > 2 else 10
    ports = int(args[3]) if len(args) > 3 else 3
    rnd = random.Random(seed)
    out = ["version: \"3.8\"", "networks:"]
    for n in range(20):
        out += [f"  net{n + seed * 10}:", "    driver: bridge", "    ipam:", "      config:",
                f"        - subnet: 10.{n}.{seed}.0/24"]
    out.append("services:")
    for i in range(count):
        name = f"svc{i + seed * count // 2}"
        out += [f"  {name}:", f"    image: registry.example.com/team/{name}:{rnd.randint(1, 9)}.{rnd.randint(0, 99)}",
                "    command: [\"serve\", \"--port\", \"8080\"]", "    environment:"]
        out += [f"      - VAR_{k}=value-{rnd.randint(0, 10**6)}" for k in range(environment if i == 0 else 10)]
        out.append("    labels:")
        out += [f"      - com.example.label{k}=x{rnd.randint(0, 999)}" for k in range(5)]
        out.append("    ports:")
        if i == 0 and ports > 3:
            out += [f"      - 127.0.0.1:{20000 + k}:{80 + k % 1000}" for k in range(ports)]
        else:
            out += [f"      - 127.0.0.1:{20000 + i % 40000}:{80 + k}" for k in range(3)]
        out.append("    volumes:")
        out += [f"      - data{i}-{k}:/var/lib/app{k}:ro" for k in range(3)]
        out += ["    depends_on:", f"      - svc{max(0, i - 1)}", "    networks:",
                f"      net{seed * 10}:", f"        aliases: [a{i}]",
                "    ulimits:", "      nofile: {hard: 65536, soft: 1024}",
                "    deploy: {resources: {limits: {cpus: \"0.5\", memory: 256M}}}"]
        if kept:
            out += kept_keys(name, seed)
    out.append("volumes:")
    out += [f"  data{i}-{k}:" for i in range(0, count, 10) for k in range(3)]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
