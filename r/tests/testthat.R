library(testthat)
library(tavenor)

test_check("tavenor")
