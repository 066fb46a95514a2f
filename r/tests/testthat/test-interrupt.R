# An interrupt (Ctrl-C) during a long kernel ends the call with R's interrupt, and R goes on:
# the same session computes again afterwards. Run in a child R, which gets the signal.

test_that("an interrupt during a long kernel leaves R usable", {
  skip_on_os("windows")
  folder <- withr::local_tempdir("tavenor-test-")
  script <- file.path(folder, "interrupt.R")
  writeLines(c(
    "library(tavenor)",
    "n <- 6000",
    "ring <- data.frame(a = sprintf('G%04d', 1:n), b = sprintf('G%04d', c(2:n, 1)), w = 1)",
    "chords <- data.frame(a = sprintf('G%04d', 1:n), b = sprintf('G%04d', (1:n * 7) %% n + 1), w = 1)",
    "network <- as_tavenor_network(rbind(ring, chords), weight = 'w', threads = 1)",
    # The signal comes from outside, as Ctrl-C does, while the expansion runs.
    "system(sprintf('(sleep 1; kill -INT %d) &', Sys.getpid()))",
    "ended <- tryCatch({ diffusion_kernel(network, beta = 400, method = 'expansion', threads = 1); 'finished' },",
    "                  interrupt = function(condition) 'interrupted')",
    "cat(ended, '\\n')",
    "small <- as_tavenor_network(data.frame(a = c('A', 'B'), b = c('B', 'C')), threads = 1)",
    "cat(sum(diffusion_kernel(small, threads = 1)) > 0, '\\n')"), script)
  said <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE, stderr = TRUE)
  # R starts a new line after an interrupt.
  expect_identical(trimws(said[nzchar(trimws(said))]), c("interrupted", "TRUE"))
})
