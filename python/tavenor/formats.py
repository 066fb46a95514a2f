"""Every file the program writes, described once: name pattern, header, columns and their types.

A description is a FileFormat in FORMATS; adding a file means adding one entry (register()).
A file's name is built, globbed for and recognised from its pattern (FileFormat.name,
glob_pattern, match), never spelled out elsewhere. The readers here return numpy and pandas
objects. The kernel and importance files, which the program also reads back, are read by the
program's own compiled readers.
"""

import contextlib
import glob
import os
import re
import string
from typing import NamedTuple

import numpy
import pandas

from . import _core

__all__ = [
    "Column", "FileFormat", "FORMATS", "register", "InputError", "parse", "read_file", "read_kernel_file",
    "write_kernel_file", "read_importance_file", "read_neighborhood", "read_modules", "read_significance",
    "read_significance_scan",
    "read_gene_set_enrichment",
    "read_seed_genes",
    "ModuleFiles",
]


class InputError(_core.Error):
    """A result file that is not what its name or place says, worded for the user."""


class Column(NamedTuple):
    name: str
    kind: type  # str, int or float


# How the name of a clustering's files ends: S_N, e.g. 30_0.1 (what --clustering takes).
CLUSTERING = "{size}_{neighborhood}"


class FileFormat(NamedTuple):
    """One kind of file: `pattern` with {job} and the fields of its name, e.g. {size}."""

    key: str
    pattern: str
    what: str  # "a neighborhood file (JOB_neighborhood.txt)"
    columns: tuple  # of Column; the header line names them, tab-separated
    header: bool = True
    trailing_tab: bool = False  # every field, the last one too, is followed by a tab
    empty_fields: bool = False  # a field may be empty: the line splits at every tab
    optional: tuple = ()  # names of columns only some runs write (-n auto's scan_adjusted_p)

    @property
    def names(self):
        return [column.name for column in self.columns]

    @property
    def fields(self):
        """The fields of the name besides the job, in the pattern's order, e.g. ("size", "neighborhood")."""
        return tuple(field for _, field, _, _ in string.Formatter().parse(self.pattern)
                     if field is not None and field != "job")

    def file_name(self, job, **numbers):
        """The file name for a job and the numbers of the name, e.g. size=30, neighborhood=0.1.

        The numbers are written as the program writes them (%g: 6 significant digits).
        """
        return self.name(job, **{key: f"{float(value):g}" for key, value in numbers.items()})

    def name(self, job, **fields):
        """The file name with the fields as given, as text: name("run", size="30", neighborhood="0.1").

        Text taken from a name found on disk (see match) comes back unchanged.
        """
        return self.pattern.format(job=job, **fields)

    def clustering_name(self, job, clustering):
        """The name of a clustering's file, the clustering given as the names end (S_N, "30_0.1").

        Raises
        ------
        ValueError
            For a kind of file that does not belong to one clustering.
        """
        if CLUSTERING not in self.pattern:
            raise ValueError(f"{self.key} files do not belong to one clustering")
        return self.pattern.replace(CLUSTERING, "{clustering}").format(job=job, clustering=clustering)

    @property
    def placeholder(self):
        """The name as messages and help texts write it: JOB_genes_S_N.txt (a field by its initial)."""
        return self.name("JOB", **{field: field[0].upper() for field in self.fields})

    def glob_pattern(self, job):
        """A glob pattern of the job's files of this kind: the job escaped, each field "*"."""
        return self.name(glob.escape(job), **{field: "*" for field in self.fields})

    def match(self, name, job=None):
        """The job and the fields of a file name of this kind, as text; None for another name.

        A field is text without "_", as the program writes numbers. The job is the longest
        text that fits, or only `job` when it is given. "x_significance_scan_30.txt" is also a
        significance file's name (size "scan"), so a caller looking for one builds its name.
        """
        pattern = ""
        for literal, field, _, _ in string.Formatter().parse(self.pattern):
            pattern += re.escape(literal)
            if field == "job":
                pattern += "(?P<job>.*)" if job is None else re.escape(job)
            elif field is not None:
                pattern += f"(?P<{field}>[^_]+)"
        found = re.fullmatch(pattern, name, re.DOTALL)
        if found is None:
            return None
        return {"job": job, **found.groupdict()} if job is not None else found.groupdict()


FORMATS = {}


def register(file_format):
    """Adds (or replaces) the description of a file; returns it."""
    FORMATS[file_format.key] = file_format
    return file_format


S, I, F = str, int, float

register(FileFormat("seed_genes", "{job}_seed_genes_not_in_network.txt",
                    "a list of seed genes not in the network (JOB_seed_genes_not_in_network.txt)",
                    (Column("Gene", S),), header=False))
register(FileFormat("gene_importance", "{job}_gene_importance_{restart}.txt",
                    "a gene importance file (JOB_gene_importance_R.txt)",
                    (Column("Gene", S), Column("density_score", F))))
register(FileFormat("diffusion_kernel", "{job}_diffusion_kernel_{beta}.txt",
                    "a diffusion kernel file (JOB_diffusion_kernel_B.txt)", (), header=False, trailing_tab=True))
# --kernel_file_format npy: the same values as a NumPy .npy (little-endian float64, C order, n x n),
# and the genes of its rows and columns beside it, one per line in the network's order.
register(FileFormat("diffusion_kernel_npy", "{job}_diffusion_kernel_{beta}.npy",
                    "a diffusion kernel .npy file (JOB_diffusion_kernel_B.npy)", (), header=False))
register(FileFormat("diffusion_kernel_genes", "{job}_diffusion_kernel_{beta}.genes.txt",
                    "the genes of a diffusion kernel .npy file (JOB_diffusion_kernel_B.genes.txt)",
                    (Column("Gene", S),), header=False))
register(FileFormat("neighborhood", "{job}_neighborhood.txt", "a neighborhood file (JOB_neighborhood.txt)",
                    (Column("similarity threshold", F), Column("clustered genes", I),
                     Column("clustered seed gene numbers", I), Column("largest module size", I),
                     Column("seed genes in largest", I), Column("second largest module size", I),
                     Column("seed gene in 2nd largest", I)), trailing_tab=True))
register(FileFormat("modules", "{job}_modules_{size}_{neighborhood}.txt", "a module edge file (JOB_modules_S_N.txt)",
                    (Column("GeneA", S), Column("GeneB", S), Column("Module_num", I))))
# The module list: a block of "name: value" lines, then one line per module whose fields
# carry their own labels ("module 3", "seed_gene_fraction 0.5", "number of genes: 4",
# "genes:", then the genes). The columns are those of the table it reads into.
register(FileFormat("clusters", "{job}_clusters_{size}_{neighborhood}.txt", "a module list file (JOB_clusters_S_N.txt)",
                    (Column("module", I), Column("seed_gene_fraction", F), Column("genes", I),
                     Column("gene_names", list)), header=False))
register(FileFormat("genes", "{job}_genes_{size}_{neighborhood}.txt", "a gene membership file (JOB_genes_S_N.txt)",
                    (Column("Gene", S), Column("Module", I), Column("seed_gene", I))))
register(FileFormat("significance", "{job}_significance_{size}_{neighborhood}.txt",
                    "a significance file (JOB_significance_S_N.txt)",
                    (Column("Module", I), Column("genes", I), Column("seed_genes", I),
                     Column("expected_seed_genes", F), Column("hypergeometric_p", F), Column("q_value", F),
                     Column("permutation_p", F), Column("scan_adjusted_p", F), Column("permutations", I)),
                    optional=("scan_adjusted_p",)))
# --gene_sets: one row per (module, set) pair with q at most 0.25, by module, then p. A set's
# description may be empty, so this file's fields are split at every tab.
register(FileFormat("gene_sets", "{job}_gene_sets_{size}_{neighborhood}.txt",
                    "a gene-set enrichment file (JOB_gene_sets_S_N.txt)",
                    (Column("Module", I), Column("gene_set", S), Column("description", S),
                     Column("module_genes_in_universe", I), Column("set_genes_in_network", I), Column("overlap", I),
                     Column("expected_overlap", F), Column("fold_enrichment", F), Column("hypergeometric_p", F),
                     Column("q_value", F), Column("overlap_genes", S)), empty_fields=True))
# -P with --permutations: one row per scanned neighborhood, in scan order.
register(FileFormat("significance_scan", "{job}_significance_scan_{size}.txt",
                    "a neighborhood significance file (JOB_significance_scan_S.txt)",
                    (Column("neighborhood", F), Column("threshold", F), Column("modules", I),
                     Column("best_module", I), Column("genes", I), Column("seed_genes", I),
                     Column("hypergeometric_p", F), Column("scan_adjusted_p", F), Column("permutations", I))))

# The module list file's labels, in the order they stand on a module's line.
MODULE_LINE_LABELS = ("module ", "seed_gene_fraction ", "number of genes: ", "genes:")


def split_line(line):
    """Fields of a line as the program splits them: at tabs, empty fields dropped, one \\r cut."""
    if line.endswith("\r"):
        line = line[:-1]
    return [field for field in line.split("\t") if field]


def read_lines(path, expected_what):
    try:
        with open(path, "rb") as handle:
            raw = handle.read()
    except FileNotFoundError:
        raise InputError(f"{path}: no such file") from None
    except IsADirectoryError:
        raise InputError(f"{path}: is a directory, expected {expected_what}") from None
    except OSError as error:
        raise InputError(f"{path}: cannot be read ({error.strerror})") from None
    return lines_of(raw)


def lines_of(raw):
    text = raw.decode("utf-8", "surrogateescape") if isinstance(raw, bytes) else raw
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def _known(header):
    return next((f.what for f in FORMATS.values()
                 if f.header and header in (f.names, [n for n in f.names if n not in f.optional])), None)


class Rows(list):
    """(line number, fields) pairs; `absent` names the optional columns the file does not have."""
    absent = frozenset()


def read_table(path, columns, expected_what, lines=None, empty_fields=False, optional=()):
    """Rows of a tab-separated result file whose header is exactly `columns`, or `columns`
    without those named in `optional`.

    Returns a Rows list of (line number, fields), the fields of every column in `columns`:
    None for an optional column the file does not have. Empty fields are dropped as the
    program does, so the tab that ends every line of some files adds nothing; with
    empty_fields, every tab splits. Blank lines are skipped.
    """
    if lines is None:
        lines = read_lines(path, expected_what)
    if not lines:
        raise InputError(f"{path}: the file is empty, expected {expected_what}")
    header = split_line(lines[0])
    result = Rows()
    if optional and header == [c for c in columns if c not in optional]:
        result.absent = frozenset(optional)
    elif header != list(columns):
        what = _known(header)
        shown = "\\t".join(header) if header else "(empty line)"
        if what:
            raise InputError(f"{path}: this is {what}, expected {expected_what}")
        raise InputError(f"{path}: line 1: wrong header '{shown}', expected {expected_what} "
                         f"with the header '" + "\\t".join(columns) + "'")
    width = len(header)
    for number, line in enumerate(lines[1:], start=2):
        fields = split_line(line)
        if not fields:
            continue
        if empty_fields:
            fields = line[:-1].split("\t") if line.endswith("\r") else line.split("\t")
        if len(fields) != width:
            raise InputError(f"{path}: line {number}: {len(fields)} fields where {width} "
                             f"are expected: '{line.rstrip(chr(13))}'")
        if result.absent:
            given = iter(fields)
            fields = [None if c in result.absent else next(given) for c in columns]
        result.append((number, fields))
    return result


def parse_int(path, number, column, text):
    try:
        value = int(text)
    except ValueError:
        raise InputError(f"{path}: line {number}: {column} '{text}' is not a whole number") from None
    if value < 0:
        raise InputError(f"{path}: line {number}: {column} '{text}' is negative")
    return value


def parse_real(path, number, column, text):
    try:
        value = float(text)
    except ValueError:
        raise InputError(f"{path}: line {number}: {column} '{text}' is not a number") from None
    if not numpy.isfinite(value):
        raise InputError(f"{path}: line {number}: {column} '{text}' is not a finite number")
    return value


def parse_optional_real(path, number, column, text):
    """A number, or NaN for the words a run writes where it computed nothing."""
    if text.lower() in ("na", "nan", "-", "none"):
        return numpy.nan
    return parse_real(path, number, column, text)


_CONVERT = {S: lambda path, number, column, text: text, I: parse_int, F: parse_optional_real}


def _frame(file_format, rows, path):
    """The table of the file's columns: an optional column the file does not have is left out."""
    absent = getattr(rows, "absent", frozenset())
    present = [(c, column) for c, column in enumerate(file_format.columns) if column.name not in absent]
    dtypes = {S: object, I: numpy.int64, F: numpy.float64}
    table = {}
    for c, column in present:
        convert = _CONVERT[column.kind]
        values = [convert(path, number, column.name, fields[c]) for number, fields in rows]
        table[column.name] = pandas.Series(values, dtype=dtypes[column.kind])
    return pandas.DataFrame(table)


def read_rows(key, path):
    """Rows of a described file with a header, as read_table gives them: (line number, fields).

    For readers that check a file line by line on their own terms (the pictures): the header,
    the field counts and the messages are the description's.
    """
    file_format = FORMATS[key]
    return read_table(path, file_format.names, file_format.what, empty_fields=file_format.empty_fields,
                      optional=file_format.optional)


def parameter_block(path, lines):
    """The block of "name: value" lines that begins a module list file.

    Returns
    -------
    (list of (str, str), int)
        The pairs in file order (a name given twice is there twice), and the number of the
        "Modules:" line that ends the block.
    """
    what = FORMATS["clusters"].what
    if not lines or not lines[0].startswith("The parameters used"):
        raise InputError(f"{path}: line 1: does not begin with the parameter block of {what}")
    pairs = []
    for number, line in enumerate(lines[1:], start=2):
        line = line.rstrip("\r")
        if line.strip() == "Modules:":
            return pairs, number
        name, colon, value = line.partition(":")
        if not colon:
            raise InputError(f"{path}: line {number}: '{line}' is not a 'name: value' line")
        pairs.append((name.strip(), value.strip()))
    raise InputError(f"{path}: the parameter block does not end with a 'Modules:' line")


def parse_module_list(path, lines):
    """The module list file: its rows as a DataFrame, its parameter block in .attrs["parameters"]."""
    what = FORMATS["clusters"].what
    pairs, modules_line = parameter_block(path, lines)
    parameters = dict(pairs)
    rows = []
    for number, line in enumerate(lines[modules_line:], start=modules_line + 1):
        fields = split_line(line)
        if not fields:
            continue
        if len(fields) < 4 or any(not f.startswith(label) for f, label in zip(fields, MODULE_LINE_LABELS)):
            raise InputError(f"{path}: line {number}: not a module line of {what}: '{line.rstrip(chr(13))}'")
        module = parse_int(path, number, "module", fields[0][len("module "):])
        fraction = parse_real(path, number, "seed_gene_fraction", fields[1][len("seed_gene_fraction "):])
        count = parse_int(path, number, "number of genes", fields[2][len("number of genes: "):])
        genes = fields[4:]
        if fields[3] != "genes:" or len(genes) != count:
            raise InputError(f"{path}: line {number}: module {module} names {len(genes)} genes, not {count}")
        rows.append((module, fraction, count, genes))
    frame = pandas.DataFrame(rows, columns=FORMATS["clusters"].names)
    frame = frame.astype({"module": numpy.int64, "seed_gene_fraction": numpy.float64, "genes": numpy.int64})
    frame.attrs["parameters"] = parameters
    return frame


def parse(key, source, path=None):
    """Reads a result file of kind `key` (a FORMATS key) from a path or a text stream.

    Returns
    -------
    pandas.DataFrame
        One column per described column, typed (str, int64, float64); a number a run did
        not compute ("NA") is NaN.

    Raises
    ------
    InputError (a tavenor.Error)
        A wrong header, a line with the wrong number of fields, a field of the wrong type;
        the message names the file and line.
    """
    file_format = FORMATS[key]
    if isinstance(source, (str, bytes, os.PathLike)):
        path = os.fsdecode(source) if path is None else path
        lines = read_lines(source, file_format.what)
    else:
        lines = lines_of(source.read())
    if key == "clusters":
        return parse_module_list(path, lines)
    if not file_format.header:
        rows = [(n, fields) for n, fields in ((n, split_line(line)) for n, line in enumerate(lines, 1)) if fields]
        for number, fields in rows:
            if len(fields) != len(file_format.columns):
                raise InputError(f"{path}: line {number}: {len(fields)} fields where "
                                 f"{len(file_format.columns)} are expected")
        return _frame(file_format, rows, path)
    return _frame(file_format, read_table(path, file_format.names, file_format.what, lines, file_format.empty_fields,
                                          file_format.optional), path)


def read_file(key, path):
    """Any described file by its FORMATS key (see parse)."""
    if key in ("diffusion_kernel", "diffusion_kernel_npy", "gene_importance"):
        raise ValueError(f"{key} files need the network: use read_kernel_file or read_importance_file")
    return parse(key, path)


NPY_MAGIC = b"\x93NUMPY"


def read_kernel_file(path, network):
    """Reads a -D kernel file with the program's reader.

    Parameters
    ----------
    path : str or os.PathLike
        n lines of n numbers (plain or gzip), or a NumPy .npy file (--kernel_file_format npy),
        told apart by the first bytes.
    network : Network
        The network of the run; gives n and the gene order.

    Returns
    -------
    numpy.ndarray, shape (n, n), float64
        A .npy file comes back memory-mapped, read-only (numpy.memmap, no copy), once the
        program's reader has checked it as --diffusion_kernel does.

    Raises
    ------
    tavenor.Error
        With the program's message for a file it cannot open, whose shape is not n x n, or,
        for a .npy, whose dtype, order or values are wrong or whose genes file
        (JOB_diffusion_kernel_B.genes.txt) does not list the network's genes in order.

    A file named as the program names it (JOB_diffusion_kernel_B.txt or .npy) gives its
    coefficient B to the modules clustered from the kernel, for their module list file.
    """
    path = os.fsdecode(os.fspath(path))
    with contextlib.suppress(OSError), open(path, "rb") as start:
        npy = start.read(len(NPY_MAGIC)) == NPY_MAGIC
    if npy:
        _core.check_kernel_file(path, network._handle)
        kernel = numpy.load(path, mmap_mode="r")
    else:
        kernel = _core.read_kernel_file(path, network._handle)
    name = os.path.basename(path)
    for key, suffix in (("diffusion_kernel", ""), ("diffusion_kernel", ".gz"), ("diffusion_kernel_npy", "")):
        fields = FORMATS[key].match(name[:len(name) - len(suffix)]) if name.endswith(suffix) else None
        if fields:
            try:
                beta = float(fields["beta"])
            except ValueError:
                break
            from .compute import _remember_beta
            return _remember_beta(kernel, beta)
    return kernel


def write_kernel_file(job, kernel, network, beta, folder=".", kernel_format="npy"):
    """Writes a kernel as -D writes it, for the program's --diffusion_kernel (and numpy, R).

    Parameters
    ----------
    job : str
        The job name that begins the file name.
    kernel : numpy.ndarray, shape (n, n), float64
        In the network's gene order (``network.genes``).
    network : Network
    beta : float
        The coefficient the kernel was computed with, for the file name.
    folder : str, optional
    kernel_format : {"npy", "text"}
        --kernel_file_format: a .npy of the values the six-digit text reads back as, with its
        genes file beside it, or the text.

    Returns
    -------
    list of str
        The paths written: the kernel file, then for .npy its genes file.

    Raises
    ------
    tavenor.Error
        For a kernel of the wrong shape or type, a file that cannot be written whole, or
        another run writing the job's files.
    """
    from .compute import _kernel, _prefix
    prefix, encoded = _prefix(job, folder)
    return [prefix + path[len(encoded):].decode("utf-8", "surrogateescape")
            for path in _core.write_kernel_file(encoded, _kernel(network, kernel), network._handle, float(beta),
                                                kernel_format)]


def read_importance_file(path, network):
    """Reads a -G importance file with the program's reader.

    Returns
    -------
    pandas.Series
        The score of every network gene, indexed by gene in gene order; NaN for a gene the
        file does not name (lines naming other genes are skipped, as the program does).

    Raises
    ------
    tavenor.Error
        With the program's message for a file it cannot open or read.
    """
    values = _core.read_importance_file(os.fsdecode(os.fspath(path)), network._handle)
    return pandas.Series(values, index=pandas.Index(network.genes, name="gene"), name="importance")


def read_neighborhood(path):
    """The -P file: one row per threshold and placed gene, in the file's order (DataFrame)."""
    return parse("neighborhood", path)


def read_significance(path):
    """The significance file: one row per module (DataFrame); from an -n auto run with the
    scan_adjusted_p column as well."""
    return parse("significance", path)


def read_significance_scan(path):
    """The neighborhood significance file (-P with --permutations): one row per scanned neighborhood."""
    return parse("significance_scan", path)


def read_gene_set_enrichment(path):
    """The gene-set enrichment file (--gene_sets): one row per module and set with q <= 0.25."""
    return parse("gene_sets", path)


def read_seed_genes(path):
    """The list of seed genes not in the network (a list of str)."""
    return list(parse("seed_genes", path)["Gene"])


class ModuleFiles(NamedTuple):
    """The three -C files of one clustering."""

    edges: pandas.DataFrame  # JOB_modules_S_N.txt
    modules: pandas.DataFrame  # JOB_clusters_S_N.txt
    membership: pandas.DataFrame  # JOB_genes_S_N.txt


def read_modules(job, size=0, neighborhood=0.1, folder="."):
    """Reads the three -C files of a job's clustering at `size` and `neighborhood`.

    Returns
    -------
    ModuleFiles
        .edges, .modules and .membership, as tavenor.cluster gives them.

    Raises
    ------
    InputError (a tavenor.Error)
        A missing file, or one that is not in its format.
    """
    folder = os.fsdecode(os.fspath(folder))

    def path(key):
        return os.path.join(folder, FORMATS[key].file_name(job, size=size, neighborhood=neighborhood))

    return ModuleFiles(parse("modules", path("modules")), parse("clusters", path("clusters")),
                       parse("genes", path("genes")))
