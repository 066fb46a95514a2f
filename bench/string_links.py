#!/usr/bin/env python3
"""Writes a STRING-like protein links file and the same network as a tab-separated file.

The links file has STRING's shape: the header `protein1 protein2 combined_score`, space
separated, taxon-prefixed protein IDs (`9606.ENSP...`), integer scores from 150 to 999, every
pair in both directions, lines sorted by the first protein. The tab-separated file holds the
same lines with the header `GeneA GeneB Weight` and the score divided by 1000, which is what
`--network_format string` reads the links file as.

Usage: string_links.py --proteins N --lines L --seed S --links FILE --tsv FILE
"""
import argparse

import numpy as np


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--proteins", type=int, default=19600)
    parser.add_argument("--lines", type=int, default=13_700_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--links", required=True)
    parser.add_argument("--tsv", required=True)
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)
    n = args.proteins
    pairs = args.lines // 2
    # A skewed degree: a few hubs, many proteins with few partners.
    weight = rng.pareto(1.5, n) + 1.0
    weight /= weight.sum()
    a = rng.choice(n, size=int(pairs * 1.2), p=weight)
    b = rng.integers(0, n, size=a.size)
    keep = a != b
    lo, hi = np.minimum(a[keep], b[keep]), np.maximum(a[keep], b[keep])
    key = np.unique(lo.astype(np.int64) * n + hi)[:pairs]
    rng.shuffle(key)
    key = key[:pairs]
    lo, hi = key // n, key % n
    score = rng.integers(150, 1000, size=lo.size)
    first = np.concatenate([lo, hi])
    second = np.concatenate([hi, lo])
    scores = np.concatenate([score, score])
    order = np.lexsort((second, first))
    ids = np.array(["9606.ENSP%011d" % (233 + 37 * i) for i in range(n)])
    first, second, scores = ids[first[order]], ids[second[order]], scores[order]
    with open(args.links, "w") as out:
        out.write("protein1 protein2 combined_score\n")
        step = 1_000_000
        for s in range(0, first.size, step):
            out.write("".join(f"{p} {q} {c}\n" for p, q, c in
                              zip(first[s:s + step], second[s:s + step], scores[s:s + step].tolist())))
    with open(args.tsv, "w") as out:
        out.write("GeneA\tGeneB\tWeight\n")
        step = 1_000_000
        for s in range(0, first.size, step):
            out.write("".join(f"{p}\t{q}\t{c / 1000:g}\n" for p, q, c in
                              zip(first[s:s + step], second[s:s + step], scores[s:s + step].tolist())))


if __name__ == "__main__":
    main()
