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
