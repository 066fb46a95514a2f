"""The input formats the program reads by option, read from Python through the same core reader."""

import pytest

import tavenor
from conftest import run_program


def write(folder, name, text):
    path = folder / name
    path.write_text(text)
    return str(path)


def test_a_string_links_file_reads_as_its_plain_equivalent(tmp_path, capfd):
    links = write(tmp_path, "links.txt", "protein1 protein2 combined_score\nA B 500\nB A 500\nB C 250\nC B 250\n")
    plain = write(tmp_path, "plain.tsv", "a\tb\tw\nA\tB\t0.5\nB\tC\t0.25\n")
    read, expected = tavenor.read_network(links, format="string"), tavenor.read_network(plain)
    assert read.genes == expected.genes
    assert (read.adjacency != expected.adjacency).nnz == 0
    kept = tavenor.read_network(links, format="string", min_weight=0.4)
    assert kept.genes == ["A", "B"]


def test_a_deseq2_table_reads_as_the_program_reads_it(tmp_path):
    table = write(tmp_path, "res.csv", '"","baseMean","log2FoldChange","padj"\n"A",1,2,0.01\n"B",1,-3,NA\n"C",1,1,0.2\n')
    weights = tavenor.read_gene_list(table, format="table", columns=["", "log2FoldChange"], seeds_where="padj<0.05")
    assert weights.to_dict() == {"A": 2.0, "B": 3.0, "C": 1.0}
    assert weights.attrs["seeds"] == ["A"]


@pytest.mark.parametrize("arguments, words", [
    ({"format": "csv"}, "tavenor, headerless, string, biogrid or table"),
    ({"format": "table", "columns": ["x", "y"]}, "no column named"),
])
def test_bad_formats_are_named(tmp_path, arguments, words):
    path = write(tmp_path, "net.tsv", "a,b\nA,B\n")
    with pytest.raises(tavenor.Error, match=words):
        tavenor.read_network(path, **arguments)


def test_the_program_names_the_fix_in_notes(tmp_path):
    links = write(tmp_path, "links.txt", "protein1 protein2 combined_score\nA B 500\n")
    genes = write(tmp_path, "genes.tsv", "Gene\nA\n")
    done = run_program(str(tmp_path), "--network", links, "--gene_list", genes, "-D", "-G")
    assert done.returncode == 255
    assert done.stderr == "Wrong format of network file!\n"
    assert "note: this looks like a STRING links file: give --network_format string\n" in done.notes
    done = run_program(str(tmp_path), "--network", links, "--gene_list", genes, "-D", "-G", "--network_format", "strings")
    assert done.returncode == 255
    assert "Invalid value of --network_format: strings (accepted: tavenor, headerless, string, biogrid or table)" in done.stdout
