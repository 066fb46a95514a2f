"""Snakemake wrapper of Tavenor: modules of related genes around seed genes in a network.

Every file of the run goes into the rule's output folder (tavenor --outdir), under the job
name, so a rule needs to know no file name beforehand (with -n auto, neither can it).
"""

import shlex

from snakemake.shell import shell

outdir = snakemake.output.get("outdir", snakemake.output[0])
steps = snakemake.params.get("steps", "-D -G -C")
extra = snakemake.params.get("extra", "")
job = snakemake.params.get("job", "tavenor")
gene_sets = snakemake.input.get("gene_sets", "")
gene_sets_option = "--gene_sets " + shlex.quote(gene_sets) if gene_sets else ""
log = snakemake.log_fmt_shell(stdout=True, stderr=True)

# Tavenor's threads are OpenMP's; the rule's threads set how many.
shell(
    "OMP_NUM_THREADS={snakemake.threads} tavenor {steps} {extra}"
    " --network {snakemake.input.network:q} --gene_list {snakemake.input.seeds:q} {gene_sets_option}"
    " -j {job:q} --outdir {outdir:q} {log}"
)
