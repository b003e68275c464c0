# domain: the pure idea code: the focus score and the sort orders, the
# markdown document, and the words ideas are shown by.
tarrydex_library(tarrydex_domain src/domain DEPS tarrydex_api date::date)
