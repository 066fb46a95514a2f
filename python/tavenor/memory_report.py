"""The report and the Cytoscape export of results in memory: the same as `tavenor-plot report`
and `tavenor-plot cytoscape` of a run's files.

The results are written as the program writes its files, into a temporary folder, and the
report or export is made from them by the one writer; nothing of the results is drawn twice.
The gene list is the one given, its genes outside the network too, so the identifier check
says what the run's files would.
"""

import contextlib
import os
import tempfile

import numpy
import pandas

from . import genes
from ._checks import check_path, weights_in_order
from .clustering import Clustering
from .results import cytoscape as cytoscape_module
from .results import report as report_module
from .results.report import REPORT_MODULES_DRAWN
from .results.run_files import Run_data, find_run_files

__all__ = ["write_report", "export_cytoscape"]


def _listed(network, weights):
    """The gene list as given, by name (the genes outside the network too), absolute weights,
    and gene -> weight with its sign (None for a list without weights)."""
    if isinstance(weights, numpy.ndarray) and weights.dtype.kind == "f":
        initial = weights_in_order(network, weights)
        names = numpy.array(network.genes, dtype=object)[initial != 0]
        values = initial[initial != 0]
    else:
        names, values = genes.first_of_each(*genes.genes_and_weights(weights, "weights"))
    if values is None:
        return pandas.Series(numpy.ones(len(names)), index=pandas.Index(names, dtype=object)), None
    values = numpy.asarray(values, dtype=float)
    # Weights without a negative one may be absolute ones (read_gene_list gives them so): no
    # direction can be told from them.
    signed = dict(zip(names, values.tolist())) if numpy.any(values < 0) else None
    return pandas.Series(numpy.abs(values), index=pandas.Index(names, dtype=object)), signed


def write_report(output, clustering=None, weights=None, *, folder=None, job=None, network=None, gene_list=None,
                 importance=None, scan=None, significance=None, gene_sets=None, gene_set_sizes=(5, 500),
           modules_drawn=REPORT_MODULES_DRAWN):
    """Writes the HTML report of a run, from results in memory or from a run's folder.

    Parameters
    ----------
    output : str or os.PathLike
        The HTML file to write.
    clustering : Clustering, optional
        The modules in memory; `weights` (the initial gene weights, any form the package
        takes) then gives the gene list, and `importance`, `scan`, `significance` and
        `gene_sets` add their parts as the matching files would.
    folder, job : optional
        Instead of results in memory: a run's folder and job name, with `network` and
        `gene_list` the paths of its input files (as ``tavenor-plot report`` takes them).

    Returns
    -------
    str
        The path of the report.

    Raises
    ------
    tavenor.formats.InputError
        As ``tavenor-plot report`` for a file or folder it cannot use.

    Examples
    --------
    >>> path = tavenor.write_report(os.path.join(folder, "report.html"), clustering, weights, importance=scores)
    wrote ...report.html (... KB; identifier check: warning)
    >>> open(path).read(15)
    '<!DOCTYPE html>'
    """
    output = check_path(output, "the report")
    with _run_data(clustering, weights, folder, job, network, gene_list, importance, scan, significance, gene_sets,
                   gene_set_sizes) as data:
        report_module.write_report(data, output, modules_drawn)
    return output


def export_cytoscape(prefix, clustering=None, weights=None, *, folder=None, job=None, network=None, gene_list=None,
                     importance=None, significance=None, gene_sets=None, gene_set_sizes=(5, 500)):
    """Writes PREFIX.graphml, PREFIX_nodes.tsv and PREFIX_edges.tsv for Cytoscape (or Gephi), as
    ``tavenor-plot cytoscape`` does: the clustered genes and the network edges between them,
    with module, seed flag, initial weight, importance and top gene sets.

    Parameters
    ----------
    prefix : str or os.PathLike
        Where the three files go: PREFIX.graphml, PREFIX_nodes.tsv, PREFIX_edges.tsv.
    clustering, weights, importance, significance, gene_sets, gene_set_sizes
        Results in memory, as for write_report.
    folder, job, network, gene_list : optional
        Instead: a run's files, as for write_report.

    Returns
    -------
    list of str
        The three paths.

    Examples
    --------
    >>> paths = tavenor.export_cytoscape(os.path.join(folder, "modules"), clustering, weights, importance=scores)
    wrote ...modules.graphml (... genes, ... edges), ...
    >>> [os.path.basename(path) for path in paths]
    ['modules.graphml', 'modules_nodes.tsv', 'modules_edges.tsv']
    """
    prefix = check_path(prefix, "the export's prefix")
    with _run_data(clustering, weights, folder, job, network, gene_list, importance, None, significance, gene_sets,
                   gene_set_sizes) as data:
        cytoscape_module.export_cytoscape(data, prefix)
    return [prefix + ".graphml", prefix + "_nodes.tsv", prefix + "_edges.tsv"]


@contextlib.contextmanager
def _run_data(clustering, weights, folder, job, network, gene_list, importance, scan, significance, gene_sets,
              gene_set_sizes):
    """The run's data as its files give it: those of a folder, or results in memory written out."""
    if clustering is None:
        if folder is None or job is None or network is None or gene_list is None:
            raise TypeError("give the clustering and weights in memory, or folder=, job=, network= and gene_list= "
                            "of a run's files")
        files = find_run_files(job, check_path(folder, "folder"), None)
        yield Run_data(files, check_path(network, "network"), check_path(gene_list, "gene_list"), None)
        return
    if not isinstance(clustering, Clustering):
        raise TypeError(f"clustering: give what tavenor.cluster returns, not {type(clustering).__name__}")
    if weights is None:
        raise TypeError("weights: the report shows the gene list's weights; give the weights the run started from")
    network = clustering._network
    listed, signed = _listed(network, weights)
    # The seeds the clustering was given, those outside the network too (its seed file's).
    outside = clustering._seed_file.decode("utf-8", "surrogateescape").split("\n")
    seeds = clustering.seeds + [gene for gene in outside if gene]
    # The gene list: the genes as listed, in the network or not, and every seed, as the gene
    # list reader keeps them (absolute weights, 1 for a list without weights).
    listed = pandas.concat([listed, pandas.Series(1.0, index=[s for s in seeds if s not in listed.index])])
    # In the reader's order (by name, as bytes), so the report lists them as from the file.
    listed = listed.iloc[sorted(range(len(listed)),
                                key=lambda i: str(listed.index[i]).encode("utf-8", "surrogateescape"))]
    listed.attrs["seeds"] = list(seeds)
    job = "report" if job is None else str(job)
    with tempfile.TemporaryDirectory(prefix="tavenor-report-") as scratch:
        clustering.write_all(job, scratch, importance=importance, scan=scan, significance=significance,
                             gene_sets=gene_sets, gene_set_sizes=gene_set_sizes)
        files = find_run_files(job, scratch, f"{clustering.size:g}_{clustering.neighborhood:g}")
        yield Run_data(files, "the network in memory", "the gene list in memory", None, network=network,
                       gene_list=listed, signed_weights=signed)
