"""Gene-set enrichment of the modules (--gene_sets): the same compiled reader and test as -C."""

import io
import os

from . import _core
from . import formats

__all__ = ["GeneSets", "read_gene_sets", "gene_set_enrichment"]


class GeneSets:
    """The sets of a GMT file, in file order, each gene once per set."""

    def __init__(self, handle, path):
        self._handle = handle
        self.path = path

    def __len__(self):
        return len(self._handle)

    def __repr__(self):
        return f"<tavenor.GeneSets: {len(self)} sets from {self.path}>"

    @property
    def names(self):
        return self._handle.names

    @property
    def descriptions(self):
        return self._handle.descriptions

    def to_dict(self):
        """{set name: [genes]} in file order."""
        return dict(zip(self._handle.names, self._handle.genes))

    @property
    def repeated_genes(self):
        """Mentions of a gene already in its set, which the reader dropped."""
        return self._handle.repeated_genes


def read_gene_sets(path):
    """Reads a GMT file (plain or gzip) as --gene_sets reads it: name, description, genes per line.

    Raises
    ------
    tavenor.Error
        A line without a gene, an empty or repeated set name, an unreadable file; the
        message is the program's own.
    """
    path = os.fsdecode(os.fspath(path))
    return GeneSets(_core.read_gene_set_file(path), path)


def gene_set_enrichment(modules, gene_sets, min_size=5, max_size=500):
    """Each module against each set, as -C with --gene_sets does.

    Parameters
    ----------
    modules : tavenor.Clustering
        What tavenor.cluster returned.
    gene_sets : GeneSets or path
        What read_gene_sets returned, or a GMT file to read.
    min_size, max_size : int
        Sets with fewer or more network genes are not tested (--gene_set_sizes).

    Returns
    -------
    pandas.DataFrame
        The gene-set enrichment file's rows (q at most 0.25), by module, then p. attrs holds
        the counts of the program's summary line: universe, sets, sets_without_network_genes,
        set_genes, set_genes_outside_network, sets_kept, modules_tested, tests.
    """
    if not isinstance(gene_sets, GeneSets):
        gene_sets = read_gene_sets(gene_sets)
    min_size, max_size = int(min_size), int(max_size)
    if min_size < 1 or max_size < min_size:
        raise ValueError(f"min_size must be 1 or more and at most max_size, not {min_size} and {max_size}")
    text, counts = _core.gene_set_enrichment_text(modules._network._handle, modules._handle, gene_sets._handle,
                                                  min_size, max_size)
    table = formats.parse("gene_sets", io.StringIO(text.decode("utf-8", "surrogateescape")), "gene-set enrichment")
    table.attrs.update(counts)
    return table
