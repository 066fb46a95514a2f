# The formats the program reads by option, read from R through the same core reader.

test_that("a STRING links file reads as its plain equivalent", {
  folder <- withr::local_tempdir("tavenor-test-")
  links <- file.path(folder, "links.txt")
  writeLines(c("protein1 protein2 combined_score", "A B 500", "B A 500", "B C 250", "C B 250"), links)
  plain <- file.path(folder, "plain.tsv")
  writeLines(c("a\tb\tw", "A\tB\t0.5", "B\tC\t0.25"), plain)
  read <- read_network(links, threads = 1, format = "string")
  expected <- read_network(plain, threads = 1)
  expect_identical(read$genes, expected$genes)
  expect_identical(network_edges(read), network_edges(expected))
  expect_identical(read_network(links, threads = 1, format = "string", min_weight = 0.4)$genes, c("A", "B"))
  expect_error(read_network(links, threads = 1, format = "strings"), "tavenor, headerless, string, biogrid or table")
})

test_that("a DESeq2 table and a headerless list read to the weights of their plain list", {
  folder <- withr::local_tempdir("tavenor-test-")
  plain <- file.path(folder, "plain.tsv")
  writeLines(c("Gene\tFC", "A\t2", "B\t-3", "C\t1"), plain)
  # As DESeq2 users save results(dds): write.csv(as.data.frame(res)), quoted, the genes as row
  # names under an empty header field, NA where the test was not done.
  table <- file.path(folder, "res.csv")
  utils::write.csv(data.frame(baseMean = c(10, 20, 30), log2FoldChange = c(2, -3, 1), padj = c(0.01, NA, 0.2),
                              row.names = c("A", "B", "C")), table)
  headerless <- file.path(folder, "headerless.tsv")
  writeLines(c("A\t2", "B\t-3", "C\t1"), headerless)
  # (file, arguments, the seeds)
  cases <- list(
    list(table, list(format = "table", columns = c("", "log2FoldChange"), seeds_where = "padj<0.05"), "A"),
    list(table, list(format = "table", columns = c("", "log2FoldChange"), weight_threshold = 1.5), c("A", "B")),
    list(headerless, list(format = "headerless"), c("A", "B", "C"))
  )
  expected <- read_gene_list(plain)
  for (case in cases) {
    read <- do.call(read_gene_list, c(list(case[[1]]), case[[2]]))
    expect_identical(c(read), c(expected))
    expect_identical(attr(read, "signed_weights"), attr(expected, "signed_weights"))
    expect_identical(attr(read, "seeds"), case[[3]])
  }
  expect_identical(attr(read_gene_list(plain, weight_threshold = 1.5), "seeds"), c("A", "B"))
})
