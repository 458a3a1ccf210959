# Conditional logit of a long-format choice CSV with survival::clogit.
# usage: Rscript clogit.R FILE.csv
# Columns: id, alt, chosen, the generic attributes, available. Constants for every
# alternative but the last; unavailable rows are left out of the choice sets.
# Prints: loglik, read_seconds, fit_seconds, then the coefficients.
suppressPackageStartupMessages(library(survival))
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript clogit.R FILE.csv")

started <- proc.time()[["elapsed"]]
header <- names(read.csv(args[1], nrows = 1))
d <- read.csv(args[1], colClasses = rep("numeric", length(header)))
d <- d[d$available == 1, ]
alternatives <- sort(unique(d$alt))
constants <- character(0)
for (a in head(alternatives, -1)) {
  name <- paste0("asc", a)
  d[[name]] <- as.numeric(d$alt == a)
  constants <- c(constants, name)
}
attributes <- setdiff(header, c("id", "alt", "chosen", "available", "weight"))
read_done <- proc.time()[["elapsed"]]

formula <- as.formula(paste("chosen ~", paste(c(constants, attributes), collapse = " + "), "+ strata(id)"))
fit <- clogit(formula, data = d, method = Sys.getenv("CLOGIT_METHOD", "exact"))
fit_done <- proc.time()[["elapsed"]]

cat(sprintf("loglik %.10f\n", fit$loglik[2]))
cat(sprintf("read_seconds %.3f\n", read_done - started))
cat(sprintf("fit_seconds %.3f\n", fit_done - read_done))
cat(sprintf("iterations %d\n", fit$iter))
for (n in names(coef(fit))) cat(sprintf("coef %s %.8f\n", n, coef(fit)[[n]]))
