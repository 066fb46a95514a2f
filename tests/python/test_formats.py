"""Every file the program writes reads back through tavenor.formats, plain and gzip inputs alike."""

import fnmatch
import os

import numpy
import pytest

import tavenor
from tavenor import _core, formats
from conftest import EXAMPLE, run_program


def program_files(folder, network, gene_list, kernel_format="text"):
    done = run_program(folder, "--network", network, "--gene_list", gene_list, "-D", "-G", "-P", "1", "-C",
                       "-s", "30", "-j", "job", "--permutations", "10",
                       "--gene_sets", os.path.join(EXAMPLE, "gene_sets.gmt"), "--kernel_file_format", kernel_format,
                       "--gene_table", "--run_record")
    assert done.returncode == 0, done.stderr
    return sorted(os.listdir(folder))


# The kernel's files of the other format are not written.
NOT_WRITTEN = {"text": {"diffusion_kernel_npy", "diffusion_kernel_genes"}, "npy": {"diffusion_kernel"}}


@pytest.mark.parametrize("compressed,kernel_format", [(False, "text"), (True, "text"), (False, "npy")])
def test_every_file_of_a_run_reads_back(compressed, kernel_format, example_gzip, tmp_path):
    if compressed:
        _, network, gene_list = example_gzip
    else:
        network, gene_list = os.path.join(EXAMPLE, "network.tsv"), os.path.join(EXAMPLE, "gene_list.tsv")
    folder = str(tmp_path)
    written = program_files(folder, network, gene_list, kernel_format)
    net = tavenor.read_network(network)
    numbers = {"restart": 0.5, "beta": 0.01, "size": 30, "neighborhood": 0.1}
    expected = {}
    for key, file_format in formats.FORMATS.items():
        if key in NOT_WRITTEN[kernel_format]:
            continue
        fields = {k: v for k, v in numbers.items() if "{" + k + "}" in file_format.pattern}
        expected[file_format.file_name("job", **fields)] = key
    # Every file the run wrote is described, and every description (of these steps) is used.
    assert sorted(expected) == written
    for name, key in expected.items():
        path = os.path.join(folder, name)
        if key in ("diffusion_kernel", "diffusion_kernel_npy"):
            table = tavenor.read_kernel_file(path, net)
            assert table.shape == (len(net.genes),) * 2
        elif key == "run_record":
            record = tavenor.read_run(path)
            assert {f["path"] for f in record["files"]} == set(expected) - {name}
        elif key == "gene_importance":
            assert not tavenor.read_importance_file(path, net).isna().any()
            table = formats.parse(key, path)
            assert list(table.columns) == formats.FORMATS[key].names and len(table) == len(net.genes)
        else:
            table = formats.read_file(key, path)
            # Without -n auto the optional columns are not written, and not read.
            file_format = formats.FORMATS[key]
            assert list(table.columns) == [n for n in file_format.names if n not in file_format.optional], name
            assert len(table) > 0, name


def test_an_automatic_run_reads_with_its_scan_adjusted_column(tmp_path):
    folder = str(tmp_path)
    done = run_program(folder, "--network", os.path.join(EXAMPLE, "network.tsv"), "--gene_list",
                       os.path.join(EXAMPLE, "gene_list.tsv"), "-D", "-G", "-P", "1", "-C", "-n", "auto", "-s", "30",
                       "-j", "job", "--permutations", "19")
    assert done.returncode == 0, done.stderr
    chosen = done.stdout.split("Neighborhood chosen by the scan: ")[1].split(",")[0]
    path = os.path.join(folder, f"job_significance_30_{chosen}.txt")
    table = tavenor.read_significance(path)
    assert list(table.columns) == formats.FORMATS["significance"].names
    assert (table["scan_adjusted_p"] >= table["permutation_p"]).all() and len(table) > 0
    assert table["permutations"].eq(19).all()
    scan = tavenor.read_significance_scan(os.path.join(folder, "job_significance_scan_30.txt"))
    assert table["scan_adjusted_p"].min() == scan["scan_adjusted_p"].min()


def test_the_scan_columns_are_the_programs():
    assert formats.FORMATS["neighborhood"].names == _core.neighborhood_header.rstrip("\t\n").split("\t")


HEADERS = [
    # (kind, a file's text whose header the program does not write)
    ("neighborhood", "similarity threshold\tclustered genes\n0.5\t2\n"),
    ("genes", "Gene\tModule\tseed\nA\t1\t0\n"),
    ("significance", "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq\tpermutation_p\t"
                     "permutations\n1\t2\t1\t0.5\t0.1\t0.1\t0.5\t10\n"),
]


@pytest.mark.parametrize("key, text", HEADERS)
def test_a_renamed_column_fails_the_read(key, text, tmp_path):
    path = tmp_path / "file.txt"
    path.write_text(text)
    with pytest.raises(formats.InputError, match="line 1: wrong header"):
        formats.read_file(key, path)


@pytest.mark.parametrize("text, message", [
    ("Gene\tModule\tseed_gene\nA\tone\t0\n", "Module 'one' is not a whole number"),
    ("Gene\tModule\tseed_gene\nA\t1\n", "line 2: 2 fields where 3"),
    ("GeneA\tGeneB\tModule_num\n", "this is a module edge file"),
])
def test_a_bad_line_names_the_file_and_line(text, message, tmp_path):
    path = tmp_path / "file.txt"
    path.write_text(text)
    with pytest.raises(tavenor.Error, match=message):
        formats.read_file("genes", path)


def test_file_names_are_written_with_six_digits():
    assert formats.FORMATS["clusters"].file_name("j", size=30, neighborhood=1 / 3) == "j_clusters_30_0.333333.txt"
    assert formats.FORMATS["gene_importance"].file_name("j", restart=1e-5) == "j_gene_importance_1e-05.txt"
    assert numpy.isclose(_core.scan_level(1)[0], 0.95)


def test_a_gene_set_line_may_have_an_empty_description(tmp_path):
    path = tmp_path / "job_gene_sets_30_0.1.txt"
    path.write_text("\t".join(formats.FORMATS["gene_sets"].names) +
                    "\n1\tSET\t\t4\t6\t3\t0.5\t6\t0.001\t0.01\tA,B,C\n")
    table = formats.read_file("gene_sets", path)
    assert table.loc[0, "description"] == "" and table.loc[0, "overlap"] == 3
    assert table.loc[0, "overlap_genes"] == "A,B,C"


# (key, the name the program writes for job "run" with the numbers below, the name as messages write it)
NAME_NUMBERS = {"size": 30, "neighborhood": 0.1, "restart": 0.5, "beta": 1e-5}
NAMES = [
    ("seed_genes", "run_seed_genes_not_in_network.txt", "JOB_seed_genes_not_in_network.txt"),
    ("gene_importance", "run_gene_importance_0.5.txt", "JOB_gene_importance_R.txt"),
    ("diffusion_kernel", "run_diffusion_kernel_1e-05.txt", "JOB_diffusion_kernel_B.txt"),
    ("diffusion_kernel_npy", "run_diffusion_kernel_1e-05.npy", "JOB_diffusion_kernel_B.npy"),
    ("diffusion_kernel_genes", "run_diffusion_kernel_1e-05.genes.txt", "JOB_diffusion_kernel_B.genes.txt"),
    ("neighborhood", "run_neighborhood.txt", "JOB_neighborhood.txt"),
    ("modules", "run_modules_30_0.1.txt", "JOB_modules_S_N.txt"),
    ("clusters", "run_clusters_30_0.1.txt", "JOB_clusters_S_N.txt"),
    ("genes", "run_genes_30_0.1.txt", "JOB_genes_S_N.txt"),
    ("significance", "run_significance_30_0.1.txt", "JOB_significance_S_N.txt"),
    ("gene_sets", "run_gene_sets_30_0.1.txt", "JOB_gene_sets_S_N.txt"),
    ("significance_scan", "run_significance_scan_30.txt", "JOB_significance_scan_S.txt"),
    ("gene_table", "run_gene_table_30_0.1.tsv", "JOB_gene_table_S_N.tsv"),
    ("run_record", "run_run.json", "JOB_run.json"),
]


def test_the_name_table_covers_every_format():
    assert sorted(key for key, _, _ in NAMES) == sorted(formats.FORMATS)


def test_the_programs_table_of_output_files_is_the_formats_table():
    # The program names its files from its own table; formats.py must describe the same files
    # under the same keys, with the same patterns.
    program = {key: pattern for key, pattern, _ in _core.output_files()}
    assert len(program) == len(_core.output_files()), "a key twice in the program's table"
    assert sorted(program) == sorted(formats.FORMATS)
    assert program == {key: file_format.pattern for key, file_format in formats.FORMATS.items()}
    assert all(step for _, _, step in _core.output_files())


@pytest.mark.parametrize("key, name, placeholder", NAMES)
def test_a_file_name_is_built_and_recognised_from_its_pattern(key, name, placeholder):
    file_format = formats.FORMATS[key]
    numbers = {field: NAME_NUMBERS[field] for field in file_format.fields}
    texts = {field: f"{value:g}" for field, value in numbers.items()}
    assert file_format.file_name("run", **numbers) == name
    assert file_format.name("run", **texts) == name
    assert file_format.match(name) == {"job": "run", **texts}
    assert file_format.match(name, job="run") == {"job": "run", **texts}
    assert file_format.match(name, job="ru") is None and file_format.match("x" + name, job="run") is None
    assert file_format.placeholder == placeholder
    assert file_format.what.endswith(f"({placeholder})"), "the description names the file as the messages do"
    # Every other format refuses the name, but for the two ambiguities of the patterns: a
    # neighborhood significance file is also named like a significance file of size "scan", and
    # a .npy kernel's genes file like a text kernel file of coefficient "B.genes".
    owners = sorted(other for other, f in formats.FORMATS.items() if f.match(name) is not None)
    also = {"significance_scan": "significance", "diffusion_kernel_genes": "diffusion_kernel"}
    assert owners == sorted({key, also[key]} if key in also else {key})


@pytest.mark.parametrize("key", sorted(formats.FORMATS))
@pytest.mark.parametrize("job", ["my_run", "r[1]*?", "a.b", "sub/run", "", "line\nbreak"])
def test_any_job_name_comes_back_from_the_file_name(key, job):
    file_format = formats.FORMATS[key]
    texts = {field: "7" for field in file_format.fields}
    name = file_format.name(job, **texts)
    assert file_format.match(name) == {"job": job, **texts}
    assert file_format.match(name, job=job) == {"job": job, **texts}
    assert fnmatch.fnmatchcase(name, file_format.glob_pattern(job))
    assert not fnmatch.fnmatchcase(file_format.name(job + "x", **texts), file_format.glob_pattern(job))


@pytest.mark.parametrize("key, name", [
    ("genes", "run_genes_30.txt"), ("genes", "run_genes_30_0.1.tsv"), ("genes", "run_genes_30_0_1.txt"),
    ("genes", "run_modules_30_0.1.txt"), ("genes", "run_genes__0.1.txt"), ("neighborhood", "run_neighborhood.txt.gz"),
    ("neighborhood", "neighborhood.txt"), ("gene_importance", "run_gene_importance_.txt"),
])
def test_other_names_are_not_recognised(key, name):
    assert formats.FORMATS[key].match(name) is None


def test_names_found_on_disk_are_rebuilt_as_they_were_written():
    genes = formats.FORMATS["genes"]
    # The text of a name found on disk stays as it is; numbers are written as the program writes them.
    assert genes.name("run", size="30", neighborhood="0.10") == "run_genes_30_0.10.txt"
    assert genes.file_name("run", size="30", neighborhood="0.10") == "run_genes_30_0.1.txt"
    for key, file_format in formats.FORMATS.items():
        if formats.CLUSTERING in file_format.pattern:
            by_fields = file_format.name("run", size="30", neighborhood="0.10")
            assert file_format.clustering_name("run", "30_0.10") == by_fields
        else:
            with pytest.raises(ValueError, match="do not belong to one clustering"):
                file_format.clustering_name("run", "30_0.1")
    # A clustering given without its "_" (a user's typo) still names the file it asked for.
    assert genes.clustering_name("run", "30") == "run_genes_30.txt"
    assert [key for key, f in formats.FORMATS.items() if formats.CLUSTERING in f.pattern] == [
        "modules", "clusters", "genes", "significance", "gene_sets", "gene_table"]


@pytest.mark.parametrize("text, result", [
    ("The parameters used to generate the following results are : \nlargest module size: 30\n"
     " restart_prob : 0.5 \nModules: \nmodule 1\tseed_gene_fraction 1\tnumber of genes: 1\tgenes:\tA\n",
     [("largest module size", "30"), ("restart_prob", "0.5")]),
    ("The parameters used\r\na: 1\r\nModules:\r\n", [("a", "1")]),
    ("The parameters used\na: 1\na: 2\nModules:\n", [("a", "1"), ("a", "2")]),  # both kept, in order
    ("The parameters used\nModules:\nnot a module line\n", []),  # only the block is read
    ("", "line 1: does not begin with the parameter block of a module list file (JOB_clusters_S_N.txt)"),
    ("Parameters\nModules:\n", "line 1: does not begin with the parameter block of a module list file "
                              "(JOB_clusters_S_N.txt)"),
    ("The parameters used\nrestart 0.5\nModules:\n", "line 2: 'restart 0.5' is not a 'name: value' line"),
    ("The parameters used\na: 1\n", "the parameter block does not end with a 'Modules:' line"),
])
def test_the_parameter_block_of_a_module_list(text, result, tmp_path):
    path = tmp_path / "f.txt"
    path.write_bytes(text.encode())
    if isinstance(result, str):
        with pytest.raises(formats.InputError) as raised:
            formats.read_parameter_block(path)
        assert str(raised.value) == f"{path}: " + result
    else:
        assert formats.read_parameter_block(path) == result


def test_a_registered_format_reads_through_the_same_reader(tmp_path):
    own = formats.register(formats.FileFormat(
        "test_scores", "{job}_scores.txt", "a score file (JOB_scores.txt)",
        (formats.Column("gene", str), formats.Column("count", int), formats.Column("score", float))))
    try:
        path = tmp_path / "run_scores.txt"
        path.write_text("gene\tcount\tscore\nA\t3\t0.5\nB\t0\tNA\n")
        table = formats.parse("test_scores", path)
        assert list(table["gene"]) == ["A", "B"] and table["count"].dtype == numpy.int64
        assert table["score"].iloc[0] == 0.5 and numpy.isnan(table["score"].iloc[1])
        path.write_text("gene\tcount\tscore\nA\tthree\t0.5\n")
        with pytest.raises(formats.InputError, match=r"line 2: count 'three' is not a whole number"):
            formats.parse("test_scores", path)
        # A file of a kind the program writes is named as such.
        path.write_text("Gene\tModule\tseed_gene\nA\t1\t0\n")
        with pytest.raises(formats.InputError, match="this is a gene membership file"):
            formats.parse("test_scores", path)
    finally:
        del formats.FORMATS["test_scores"]
