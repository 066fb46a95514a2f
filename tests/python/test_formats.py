"""Every file the program writes reads back through tavenor.formats, plain and gzip inputs alike."""

import os

import numpy
import pytest

import tavenor
from tavenor import _core, formats
from conftest import EXAMPLE, run_program


def program_files(folder, network, gene_list):
    done = run_program(folder, "--network", network, "--gene_list", gene_list, "-D", "-G", "-P", "1", "-C",
                       "-s", "30", "-j", "job", "--permutations", "10",
                       "--gene_sets", os.path.join(EXAMPLE, "gene_sets.gmt"))
    assert done.returncode == 0, done.stderr
    return sorted(os.listdir(folder))


@pytest.mark.parametrize("compressed", [False, True])
def test_every_file_of_a_run_reads_back(compressed, example_gzip, tmp_path):
    if compressed:
        _, network, gene_list = example_gzip
    else:
        network, gene_list = os.path.join(EXAMPLE, "network.tsv"), os.path.join(EXAMPLE, "gene_list.tsv")
    folder = str(tmp_path)
    written = program_files(folder, network, gene_list)
    net = tavenor.read_network(network)
    numbers = {"restart": 0.5, "beta": 0.01, "size": 30, "neighborhood": 0.1}
    expected = {}
    for key, file_format in formats.FORMATS.items():
        fields = {k: v for k, v in numbers.items() if "{" + k + "}" in file_format.pattern}
        expected[file_format.file_name("job", **fields)] = key
    # Every file the run wrote is described, and every description (of these steps) is used.
    assert sorted(expected) == written
    for name, key in expected.items():
        path = os.path.join(folder, name)
        if key == "diffusion_kernel":
            table = tavenor.read_kernel_file(path, net)
            assert table.shape == (len(net.genes),) * 2
        elif key == "gene_importance":
            assert not tavenor.read_importance_file(path, net).isna().any()
            table = formats.parse(key, path)
            assert list(table.columns) == formats.FORMATS[key].names and len(table) == len(net.genes)
        else:
            table = formats.read_file(key, path)
            assert list(table.columns) == formats.FORMATS[key].names, name
            assert len(table) > 0, name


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
