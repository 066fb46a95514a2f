"""The report of results in memory: the same report as `tavenor-plot report` of a run's files.

The results are written as the program writes its files, into a temporary folder, and the
report is made from them by the one report writer; nothing of the results is drawn twice.
"""

import os
import tempfile

import numpy
import pandas

from ._checks import weights_in_order
from .clustering import Clustering
from .results import report as report_module
from .results.report import REPORT_MODULES_DRAWN
from .results.run_files import Run_data, find_run_files

__all__ = ["write_report"]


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
    wrote ...report.html (... KB; identifier check: ok)
    >>> open(path).read(15)
    '<!DOCTYPE html>'
    """
    output = os.fsdecode(os.fspath(output))
    if clustering is None:
        if folder is None or job is None or network is None or gene_list is None:
            raise TypeError("give the clustering and weights in memory, or folder=, job=, network= and gene_list= "
                            "of a run's files")
        files = find_run_files(job, os.fsdecode(os.fspath(folder)), None)
        report_module.write_report(Run_data(files, os.fspath(network), os.fspath(gene_list), None), output,
                                   modules_drawn)
        return output
    if not isinstance(clustering, Clustering):
        raise TypeError(f"clustering: give what tavenor.cluster returns, not {type(clustering).__name__}")
    if weights is None:
        raise TypeError("weights: the report shows the gene list's weights; give the weights the run started from")
    network = clustering._network
    initial = weights_in_order(network, weights)
    listed = pandas.Series(initial[initial != 0], index=numpy.array(network.genes, dtype=object)[initial != 0])
    seeds = clustering.seeds
    # The report's gene list: the listed network genes and every seed, as the gene list reader
    # keeps them (absolute weights, 1 for a list without weights).
    listed = pandas.concat([listed, pandas.Series(1.0, index=[s for s in seeds if s not in listed.index])])
    listed.attrs["seeds"] = list(seeds)
    job = "report" if job is None else str(job)
    with tempfile.TemporaryDirectory(prefix="tavenor-report-") as scratch:
        clustering.write_all(job, scratch, importance=importance, scan=scan, significance=significance,
                             gene_sets=gene_sets, gene_set_sizes=gene_set_sizes)
        files = find_run_files(job, scratch, f"{clustering.size:g}_{clustering.neighborhood:g}")
        data = Run_data(files, "the network in memory", "the gene list in memory", None, network=network,
                        gene_list=listed)
        report_module.write_report(data, output, modules_drawn)
    return output
