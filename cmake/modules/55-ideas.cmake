# ideas: the idea source over the service and the cache.
tarrydex_library(tarrydex_ideas src/ideas DEPS tarrydex_domain tarrydex_context tarrydex_api_client date::date)
