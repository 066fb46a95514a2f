"""The identifier check: do the gene list and the network name genes alike?

When they do not, a run only shows it as a long list of seed genes missing from the network;
check_identifiers says why (other kinds of identifiers, Ensembl version suffixes, case) and
what would match after each fix. The report opens with its verdict.
"""

import re

from . import _core

VERSION = re.compile(r"\.[0-9]+$")
# The kinds the core's classifier tells apart (the program's notes use the same one).
KIND_NAMES = {"symbol": "gene symbols", "entrez": "Entrez IDs", "ensembl_gene": "Ensembl gene IDs",
              "ensembl_transcript": "Ensembl transcript IDs", "ensembl_protein": "Ensembl protein IDs",
              "string_protein": "STRING protein IDs (taxon-prefixed)", "uniprot": "UniProt accessions",
              "other": "other names"}
ENSEMBL_KINDS = {"ensembl_gene", "ensembl_transcript", "ensembl_protein"}
MOSTLY = 0.8  # share of names that gives a side its kind; below it the side is mixed
MANY_MISSING = 0.5  # below this share, missing genes of the network's kind read as genes it lacks



class Identifier_check:
    """The verdict of check_identifiers: `level` is 'ok', 'warning' or 'problem';
    `headline` and `advice` are sentences for the user."""

    def __init__(self):
        self.level = "ok"
        self.headline = ""
        self.advice = []
        self.listed = 0
        self.missing = []
        self.list_kind = ""
        self.network_kind = ""
        self.case_fixes = 0
        self.version_fixes = 0


def check_identifiers(listed_genes, network_genes):
    """Compares the names of the gene list with those of the network.

    `listed_genes` is in list order (the examples follow it), `network_genes` a set.
    Says how many listed genes the network lacks and, when few match, why: the two sides
    use different kinds of identifiers, Ensembl version suffixes on one side only, or a
    different case, with the number that would match after each fix.
    """
    check = Identifier_check()
    listed = list(dict.fromkeys(listed_genes))
    check.listed = len(listed)
    check.missing = [g for g in listed if g not in network_genes]
    list_kind, check.list_kind = describe_names(listed)
    network_kind, check.network_kind = describe_names(network_genes)
    missing = len(check.missing)

    upper_network = {g.upper() for g in network_genes}
    check.case_fixes = sum(1 for g in check.missing if g.upper() in upper_network)
    unversioned_network = {VERSION.sub("", g) for g in network_genes
                           if identifier_kind(g) in ENSEMBL_KINDS}
    check.version_fixes = sum(1 for g in check.missing if identifier_kind(g) in ENSEMBL_KINDS
                              and VERSION.sub("", g) in unversioned_network)

    if not listed:
        check.level = "problem"
        check.headline = "The gene list names no gene."
        return check
    if missing == 0:
        check.headline = (f"All {len(listed)} listed genes are in the network."
                          if len(listed) > 1 else "The listed gene is in the network.")
        return check
    if missing == len(listed):
        check.headline = (f"None of the {len(listed)} listed genes is in the network"
                          if len(listed) > 1 else "The listed gene is not in the network")
    else:
        check.headline = (f"{missing} of {len(listed)} listed genes "
                          f"{'are' if missing != 1 else 'is'} not in the network")
    kinds_differ = list_kind != network_kind and "mixed" not in (list_kind, network_kind)
    if kinds_differ:
        check.headline += (f"; the list looks like {check.list_kind} and the network like "
                           f"{check.network_kind}")
    elif "mixed" in (list_kind, network_kind) and list_kind != network_kind:
        check.headline += (f"; the list holds {check.list_kind} and the network "
                           f"{check.network_kind}")
    check.headline += "."

    if check.version_fixes:
        list_versioned = versioned_share(listed) >= 0.5
        network_versioned = versioned_share(network_genes) >= 0.5
        if list_versioned and not network_versioned:
            where = "The list's Ensembl IDs carry version suffixes and the network's do not"
        elif network_versioned and not list_versioned:
            where = "The network's Ensembl IDs carry version suffixes and the list's do not"
        else:
            where = "The Ensembl version suffixes differ between the list and the network"
        pairs = example_pairs(check.missing, network_genes, lambda g: VERSION.sub("", g))
        check.advice.append(
            f"{where} ({', '.join(pairs)}): {share_of(check.version_fixes, missing)} "
            f"would match without the version suffixes. Remove the suffixes (the part "
            f"from the dot) on both sides.")
    if check.case_fixes:
        pairs = example_pairs(check.missing, network_genes, str.upper)
        check.advice.append(
            f"The names differ in case ({', '.join(pairs)}): "
            f"{share_of(check.case_fixes, missing)} would match ignoring case. Tavenor "
            f"compares names exactly, so write both files in the same case.")
    if not kinds_differ:
        network_kinds = {identifier_kind(g) for g in network_genes}
        foreign = {}
        for gene in check.missing:
            kind = identifier_kind(gene)
            if kind not in network_kinds:
                foreign[kind] = foreign.get(kind, 0) + 1
        for kind, count in sorted(foreign.items()):
            check.advice.append(
                f"{share_of(count, missing, 'are')} {KIND_NAMES[kind]}, which the network "
                f"does not use at all.")
    if kinds_differ:
        check.advice.append(
            f"Convert the list to {KIND_NAMES.get(network_kind, network_kind)} (or the network "
            f"to {KIND_NAMES.get(list_kind, list_kind)}) with a gene identifier table before "
            f"running Tavenor.")

    fixable = check.case_fixes or check.version_fixes or len(check.advice) > 0
    if kinds_differ or fixable or missing >= MANY_MISSING * len(listed):
        check.level = "problem"
    else:
        check.level = "warning"
    if not check.advice:
        if check.level == "warning":
            check.advice.append(
                "The missing names look like the network's, so these are probably genes the "
                "network lacks; the run went on without them.")
        else:
            check.advice.append(
                "The missing names look like the network's; check that both files come from "
                "the same organism and identifier version.")
    return check


_kinds = {}


def identifier_kind(name):
    """The core's kind of name: "symbol", "entrez", "ensembl_gene", "ensembl_transcript",
    "ensembl_protein", "string_protein", "uniprot" or "other"."""
    kind = _kinds.get(name)
    if kind is None:
        kind = _core.identifier_kinds([name])[0][0]
        if len(_kinds) < 1_000_000:
            _kinds[name] = kind
    return kind


def _classify(names):
    """Classifies many names in one call to the core."""
    todo = [n for n in names if n not in _kinds]
    if todo and len(_kinds) < 1_000_000:
        _kinds.update(zip(todo, _core.identifier_kinds(todo)[0]))


def describe_names(names):
    """How a set of gene names looks, e.g. 'Entrez IDs' or 'a mix of gene symbols and
    Entrez IDs'; Ensembl IDs say whether they carry version suffixes."""
    counts = {}
    names = list(names)
    _classify(names)
    for name in names:
        kind = identifier_kind(name)
        counts[kind] = counts.get(kind, 0) + 1
    if not counts:
        return "empty", "no names"
    ranked = sorted(counts, key=lambda k: (-counts[k], k))
    kind = ranked[0]
    if counts[kind] < MOSTLY * len(names):
        return "mixed", "a mix of " + " and ".join(KIND_NAMES[k] for k in ranked[:2])
    words = KIND_NAMES[kind]
    if kind in ENSEMBL_KINDS:
        ensembl = [n for n in names if identifier_kind(n) == kind]
        versioned = sum(1 for n in ensembl if VERSION.search(n))
        if versioned >= len(ensembl) / 2:
            words += " with version suffixes"
        elif versioned:
            words += " (some with version suffixes)"
    return kind, words


def versioned_share(names):
    ensembl = [n for n in names if identifier_kind(n) in ENSEMBL_KINDS]
    if not ensembl:
        return 0.0
    return sum(1 for n in ensembl if VERSION.search(n)) / len(ensembl)


def example_pairs(missing, network_genes, key, count=3):
    """Up to `count` 'listed vs network' name pairs that `key` makes equal."""
    by_key = {}
    for gene in sorted(network_genes):
        by_key.setdefault(key(gene), gene)
    pairs = []
    for gene in missing:
        match = by_key.get(key(gene))
        if match is not None:
            pairs.append(f"{gene} vs {match}")
            if len(pairs) == count:
                break
    return pairs


def share_of(part, whole, verb=None):
    """'3 of the 12 missing genes', 'the missing gene', 'all 4 missing genes'."""
    if whole == 1:
        text = "the missing gene"
    elif part == whole:
        text = "both missing genes" if whole == 2 else f"all {whole} missing genes"
    else:
        text = f"{part} of the {whole} missing genes"
    if verb:
        text += " " + (verb if part != 1 or whole == 1 else {"are": "is"}.get(verb, verb))
    return text[0].upper() + text[1:] if verb else text
