# Read by cpack before it packs: where SOURCE_DATE_EPOCH is not set, the release date stands
# in for every timestamp in the packages, so that they do not change with the time of day.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_STRING_STACK_RELEASE_EPOCH})
endif()
