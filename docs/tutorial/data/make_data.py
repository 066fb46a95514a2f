#!/usr/bin/python3
"""Writes the tutorial's input files, made up but shaped like the files users bring:

  string_links.txt.gz  a STRING-like network: "protein1 protein2 combined_score", blank-
                       separated, every pair in both directions, scores 150 to 999
  string_info.txt      the names of its proteins, as STRING's protein.info file gives them
  deseq2_results.csv   a DESeq2-like results table, as write.csv(results(dds)) writes it
  pathways.gmt         gene sets in the GMT layout that pathway collections come in

In a region of 20 linked genes, 16 are changed in the made-up experiment; 9 other changed
genes are scattered over the network, and 8 are not in it. Run from this folder: ./make_data.py (the same files each time).
"""

import gzip
import io
import math
import random

rng = random.Random(46)
FAMILIES = ["ADAM", "ATP", "CCN", "CD", "COL", "FAM", "KLF", "KRT", "MAPK", "RPL", "SLC", "SMAD", "WNT", "ZNF"]
GENES = 500
GROUP = 20

names = []
while len(names) < GENES:
    name = f"{rng.choice(FAMILIES)}{rng.randint(1, 99)}{rng.choice(['', '', 'A', 'B', 'L'])}"
    if name not in names:
        names.append(name)
proteins = [f"9606.ENSP{300000 + 17 * k:011d}" for k in range(GENES)]

# Each new gene links to three earlier ones; three in four links score 700 or more, the rest
# less. The group is a region of the high-scoring network, grown along its links.
edges = {}
for a in range(1, GENES):
    for b in rng.sample(range(a), min(a, 3)):
        edges[(b, a)] = rng.randint(700, 999) if rng.random() < 0.75 else rng.randint(150, 699)
neighbours = {k: [] for k in range(GENES)}
for (a, b), score in edges.items():
    if score >= 700:
        neighbours[a].append(b)
        neighbours[b].append(a)
group = [rng.randrange(GENES)]
while len(group) < GROUP:
    step = rng.choice([n for k in group for n in neighbours[k] if n not in group])
    group.append(step)

# Compressed as STRING ships it, with no time stamp, so the bytes are the same each time.
with gzip.GzipFile("string_links.txt.gz", "wb", mtime=0) as raw, io.TextIOWrapper(raw, encoding="ascii") as f:
    f.write("protein1 protein2 combined_score\n")
    for (a, b), score in sorted(edges.items()):
        f.write(f"{proteins[a]} {proteins[b]} {score}\n")
        f.write(f"{proteins[b]} {proteins[a]} {score}\n")
with open("string_info.txt", "w") as f:
    f.write("#string_protein_id\tpreferred_name\tprotein_size\tannotation\n")
    for protein, name in zip(proteins, names):
        f.write(f"{protein}\t{name}\t{rng.randint(90, 2500)}\tMade-up protein {name}.\n")

# The experiment: 16 of the group changed, 9 changed elsewhere, 8 changed genes STRING lacks.
changed = set(rng.sample(group, 16)) | set(rng.sample([k for k in range(GENES) if k not in group], 9))
extra = [f"LINC{rng.randint(100, 999)}" for _ in range(8)]
rows = []
for k, name in enumerate(names + extra):
    base = math.exp(rng.uniform(1, 9))
    if k >= GENES or k in changed:
        lfc = rng.choice([-1, 1]) * rng.uniform(1.1, 3.2)
        p = 10 ** -rng.uniform(4, 12)
    else:
        lfc = rng.gauss(0, 0.35)
        p = rng.random()
    rows.append([name, base, lfc, 0.1 + 0.4 * rng.random(), 0.0, p])
for row in rows:
    row[4] = row[2] / row[3]
order = sorted(range(len(rows)), key=lambda k: rows[k][5])
adjusted = [0.0] * len(rows)
smallest = 1.0
for rank in range(len(order) - 1, -1, -1):
    k = order[rank]
    smallest = min(smallest, rows[k][5] * len(rows) / (rank + 1))
    adjusted[k] = smallest
with open("deseq2_results.csv", "w") as f:
    f.write('"","baseMean","log2FoldChange","lfcSE","stat","pvalue","padj"\n')
    for row, q in zip(rows, adjusted):
        padj = "NA" if row[1] < 5 else f"{q:.6g}"  # independent filtering drops the rarest genes
        f.write(f'"{row[0]}",{row[1]:.6g},{row[2]:.6g},{row[3]:.6g},{row[4]:.6g},{row[5]:.6g},{padj}\n')

# Gene sets to annotate the modules with: the linked group as a made-up pathway, and 40 sets of
# genes drawn at random, which no module should be enriched in.
with open("pathways.gmt", "w") as f:
    f.write("MADEUP_SIGNALLING_PATHWAY\tthe linked group\t" + "\t".join(names[k] for k in sorted(group)) + "\n")
    for s in range(40):
        members = rng.sample(range(GENES), rng.randint(10, 60))
        f.write(f"MADEUP_RANDOM_SET_{s + 1:02d}\tdrawn at random\t" + "\t".join(names[k] for k in sorted(members)) + "\n")
