#!/usr/bin/env python3
"""Writes a compose document with one service of wide keyed lists.

usage: generate_wide.py ENVIRONMENT PORTS SEED > file.yml
The service `app` has ENVIRONMENT environment entries and as many labels,
PORTS ports and as many volumes. Documents of seeds 1 and 2 share half of
their keys, so that a merge replaces half and adds half.
"""
import sys


def main() -> None:
    entries, ports, seed = (int(a) for a in sys.argv[1:4])
    env_shift, port_shift = (seed - 1) * entries // 2, (seed - 1) * ports // 2
    out = ["services:", "  app:", "    image: registry.example.com/app:1", "    environment:"]
    out += [f"      - VAR_{k + env_shift}=value-{seed}" for k in range(entries)]
    out.append("    labels:")
    out += [f"      - com.example.label{k + env_shift}=x{seed}" for k in range(entries)]
    out.append("    ports:")
    out += [f"      - 127.0.{(k + port_shift) // 50000}.1:{(k + port_shift) % 50000 + 1}:80" for k in range(ports)]
    out.append("    volumes:")
    out += [f"      - data{k + port_shift}:/var/lib/app{k + port_shift}:ro" for k in range(ports)]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
