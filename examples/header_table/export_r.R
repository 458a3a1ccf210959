# Writes from_r.csv: the observations of ../logit/logit.dat as R exports them,
# the choice fields made from a choice code and availability columns.
variables <- c("CONSTANT", "COST_TRAIN", "TIME_TRAIN", "COST_BUS", "TIME_BUS", "COST_CAR", "TIME_CAR", "INCOME")
alternatives <- c("TRAIN", "BUS", "CAR")
d <- read.fwf("../logit/logit.dat", widths = c(2, 6, 5, 6, 5, 6, 5, 5, 3, 3, 3), skip = 3,
              col.names = c(variables, alternatives))
d$MODE <- max.col(d[alternatives])
for (alt in alternatives) d[[paste0("AV_", alt)]] <- 1
d[alternatives] <- NULL

# Choice code and availability to the 1/0/-1 choice fields of the fields form (a DATA
# group with FORM='CHOICE' reads MODE and the AV_ columns as they are: ../choice_column/).
alts <- alternatives
for (k in seq_along(alts))
  d[[alts[k]]] <- ifelse(d[[paste0("AV_", alts[k])]] == 0, -1, as.integer(d$MODE == k))

write.csv(d[c(variables, alternatives)], "from_r.csv", row.names = FALSE)
