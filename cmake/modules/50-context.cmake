# context: what a command or the application is given to work with.
tarrydex_library(tarrydex_context src/context DEPS tarrydex_auth tarrydex_cache tarrydex_net)
