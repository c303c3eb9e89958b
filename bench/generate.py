#!/usr/bin/env python3
"""Writes a large compose document for whole-process benchmarks.

usage: generate.py SERVICES SEED [ENVIRONMENT PORTS] > file.yml
Every document defines SERVICES services with lists of environment entries,
labels, ports and volumes, and shares half of its names with a document of
another seed, so that merges meet both new and existing names. With
ENVIRONMENT and PORTS, the first service holds that many environment entries
and published ports instead, to weigh on the keyed list merges.
"""
import random
import sys


def main() -> None:
    count = int(sys.argv[1])
    seed = int(sys.argv[2])
    environment = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    ports = int(sys.argv[4]) if len(sys.argv) > 4 else 3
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
    out.append("volumes:")
    out += [f"  data{i}-{k}:" for i in range(0, count, 10) for k in range(3)]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
