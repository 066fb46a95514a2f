"""The run record (--run_record) and the gene table (--gene_table) of a run, read back.

read_run gives the record as the program wrote it (a dict); gene_table joins a run's files into
the table the program writes with --gene_table, by the program's own code, and
read_gene_table reads that file.
"""

import io
import json
import os

from .. import _core
from .formats import FORMATS, InputError, parse

__all__ = ["read_run", "gene_table", "read_gene_table"]


def _path(value, what):
    if not isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError(f"{what}: give its path (str or os.PathLike), not {type(value).__name__}")
    return os.fsdecode(value)


def read_run(path):
    """The run record JOB_run.json as a dict: "version", "command_line", "parameters" (as used;
    with -n auto the neighborhood chosen), "neighborhood_choice" (None without -n auto),
    "inputs" and "files" (each with "path", "bytes" and "sha256"; a file's "kind" is its key in
    tavenor.formats.FORMATS), "counts", "kernel", "steps" (seconds each) and "peak_memory_bytes".

    Raises InputError naming the file when it is not there, not JSON or not a run record.
    """
    shown = _path(path, "the run record")
    try:
        with open(shown, encoding="utf-8") as handle:
            record = json.load(handle)
    except OSError as error:
        raise InputError(f"{shown}: cannot be read ({error.strerror})") from None
    except (ValueError, UnicodeDecodeError) as error:
        raise InputError(f"{shown}: is not {FORMATS['run_record'].what}: {error}") from None
    if not isinstance(record, dict) or record.get("tavenor_run_record") != 1:
        raise InputError(f"{shown}: is not {FORMATS['run_record'].what}: no \"tavenor_run_record\": 1")
    return record


def gene_table(genes, gene_list, importance=None, significance=None, gene_sets=None):
    """The gene table of a clustering, as the program writes it with --gene_table, from its files.

    Parameters
    ----------
    genes : path
        The gene membership file (JOB_genes_S_N.txt).
    gene_list : path
        The gene list the run read: its weights as listed, sign kept.
    importance, significance, gene_sets : path, optional
        JOB_gene_importance_R.txt (or the --gene_importance file), JOB_significance_S_N.txt,
        JOB_gene_sets_S_N.txt: the columns they give are NA (or empty) without them.

    Returns
    -------
    pandas.DataFrame
        One row per clustered gene, columns as tavenor.formats.FORMATS["gene_table"] names
        them, modules by their evidence (scan_adjusted_p with -n auto, else permutation_p, then
        seeds), genes by importance.
    """
    paths = [os.fsencode(_path(value, what)) if value is not None else b""
             for value, what in ((genes, "the gene membership file"), (gene_list, "the gene list"),
                                 (importance, "the importance file"), (significance, "the significance file"),
                                 (gene_sets, "the gene-set file"))]
    text = _core.gene_table_text(*paths)
    return parse("gene_table", io.StringIO(text.decode("utf-8", "surrogateescape")), path="the gene table")


def read_gene_table(path):
    """The gene table file (JOB_gene_table_S_N.tsv) as gene_table gives it."""
    return parse("gene_table", _path(path, "the gene table"))
