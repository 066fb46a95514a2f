"""tavenor-plot: the command line of the pictures, the report and the Cytoscape export."""


import argparse
import sys

from .results.cytoscape import export_cytoscape
from .results.formats import FORMATS, InputError
from .results.neighbours import NEIGHBOURS_DRAWN, write_module_neighbours
from .results.pictures import MAX_PANELS, SIGNIFICANCE_LEVEL, draw_modules, draw_neighborhood
from .results.report import REPORT_MODULES_DRAWN, write_report
from .results.run_files import CONSOLE_FILE, Run_data, find_run_files


EXIT_INPUT_ERROR = 2


def placeholder(key):
    """A file's name as the help writes it, e.g. JOB_genes_S_N.txt."""
    return FORMATS[key].placeholder


def main(argv):
    parser = argparse.ArgumentParser(
        prog="tavenor-plot",
        description="Draws pictures of Tavenor's result files, writes an HTML report of a "
                    "run, and exports its modules for Cytoscape.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    scan = commands.add_parser(
        "neighborhood", help=f"module growth per threshold, from {placeholder('neighborhood')} (-P)",
        description="Draws, for every similarity threshold of the scan, the largest and "
                    "second largest module size and the seed genes in the largest module "
                    "against the number of clustered genes.")
    scan.add_argument("neighborhood_file", metavar=placeholder("neighborhood"))
    scan.add_argument("--size", type=float, metavar="S",
                      help="the -s to look at: the x axis stops where it has acted (default: all "
                           "genes, on a log axis for many)")
    scan.add_argument("--mark", type=float, metavar="N",
                      help="the neighborhood (-n) to draw thick and name, e.g. the one -n auto chose")
    scan.add_argument("-o", "--output", required=True, metavar="PREFIX",
                      help="writes PREFIX.png and PREFIX.svg")

    mods = commands.add_parser(
        "modules", help="the modules as networks, from the -C result files",
        description="Draws each module as a network of its genes and the network edges "
                    "between them, seed genes marked.")
    mods.add_argument("module_edge_file", metavar=placeholder("modules"))
    mods.add_argument("gene_membership_file", metavar=placeholder("genes"))
    mods.add_argument("--importance", metavar=placeholder("gene_importance"),
                      help="size the genes by their importance score")
    mods.add_argument("--max-modules", type=int, default=MAX_PANELS, metavar="K",
                      help=f"draw at most the K largest modules (default {MAX_PANELS})")
    mods.add_argument("--module", type=int, action="append", metavar="NUMBER",
                      help="draw only this module (may be repeated)")
    mods.add_argument("--significance", metavar=placeholder("significance"),
                      help="show each module's permutation p in its title, significant "
                           f"ones (p < {SIGNIFICANCE_LEVEL:g}) in red")
    mods.add_argument("-o", "--output", required=True, metavar="PREFIX",
                      help="writes PREFIX.png and PREFIX.svg")

    def run_arguments(command):
        command.add_argument("--network", required=True, metavar="FILE",
                             help="the network file the run was given")
        command.add_argument("--gene_list", required=True, metavar="FILE",
                             help="the gene list file the run was given")
        command.add_argument("--job", required=True, metavar="JOB",
                             help="the run's job name (-j), which begins its file names")
        command.add_argument("--dir", default=".", metavar="DIR",
                             help="the folder holding the run's files (default: here)")
        command.add_argument("--clustering", metavar="S_N",
                             help="which clustering, as its file names end (30_0.1); needed "
                                  "when the job has several")
        command.add_argument("--importance", metavar="FILE",
                             help=f"the importance file (default: {placeholder('gene_importance')} "
                                  "of the run's restart probability)")
        command.add_argument("--weight_threshold", type=float, metavar="W",
                             help="the run's -w, when it had one: which listed genes are seeds")

    report = commands.add_parser(
        "report", help="one HTML file showing a whole run",
        description="Writes one self-contained HTML file from a run's files: parameters, "
                    "counts, a check of the gene identifiers, the neighborhood scan, the "
                    "largest modules drawn and sortable tables of modules and genes. Optional "
                    "files (scan, importance, significance, neighborhood significance, gene sets, "
                    f"{CONSOLE_FILE}) are used when found beside the module files.")
    run_arguments(report)
    report.add_argument("--console", metavar="FILE",
                        help=f"the run's saved console output (default: DIR/{CONSOLE_FILE} if there)")
    report.add_argument("--max-modules", type=int, default=REPORT_MODULES_DRAWN, metavar="K",
                        help=f"draw the K largest modules (default {REPORT_MODULES_DRAWN})")
    report.add_argument("-o", "--output", required=True, metavar="FILE.html")

    around = commands.add_parser(
        "neighbours", help="one module with its first neighbours in the network",
        description="Draws one module of a run in the middle and its first neighbours (the genes "
                    "outside it with an edge into it) on a ring around it, seed genes and the "
                    "direction of change of the listed weights marked.")
    run_arguments(around)
    around.add_argument("--module", type=int, required=True, metavar="NUMBER", help="the module to draw")
    around.add_argument("--max-neighbours", type=int, default=NEIGHBOURS_DRAWN, metavar="K",
                        help=f"draw the K neighbours with most edges into the module (default {NEIGHBOURS_DRAWN})")
    around.add_argument("-o", "--output", required=True, metavar="PREFIX",
                        help="writes PREFIX.png and PREFIX.svg")

    export = commands.add_parser(
        "cytoscape", help="the modules as GraphML and TSV tables for Cytoscape or Gephi",
        description="Writes PREFIX.graphml, PREFIX_nodes.tsv and PREFIX_edges.tsv: the "
                    "clustered genes (module, seed flag, initial weight, importance, and the "
                    f"module's top gene sets when {placeholder('gene_sets')} is there) and the "
                    "network edges between them, inside a module or between two.")
    run_arguments(export)
    export.add_argument("-o", "--output", required=True, metavar="PREFIX")

    options = parser.parse_args(argv)
    try:
        if options.command == "neighborhood":
            draw_neighborhood(options.neighborhood_file, options.output, options.size, options.mark)
        elif options.command in ("report", "cytoscape", "neighbours"):
            if options.weight_threshold is not None and not options.weight_threshold > 0:
                parser.error("--weight_threshold must be greater than 0, as -w is")
            files = find_run_files(options.job, options.dir, options.clustering,
                                   options.importance, getattr(options, "console", None))
            data = Run_data(files, options.network, options.gene_list, options.weight_threshold)
            if options.command == "neighbours":
                write_module_neighbours(data, options.module, options.output, options.max_neighbours)
            elif options.command == "report":
                if options.max_modules < 0:
                    parser.error("--max-modules must be 0 or more")
                write_report(data, options.output, options.max_modules)
            else:
                export_cytoscape(data, options.output)
        else:
            if options.max_modules < 1:
                parser.error("--max-modules must be at least 1")
            draw_modules(options.module_edge_file, options.gene_membership_file,
                         options.importance, options.output, options.max_modules,
                         options.module, options.significance)
    except InputError as error:
        print(f"tavenor-plot: {error}", file=sys.stderr)
        return EXIT_INPUT_ERROR
    return 0


def entry():
    """The installed `tavenor-plot` command."""
    sys.exit(main(sys.argv[1:]))


if __name__ == "__main__":
    entry()

