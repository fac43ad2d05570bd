# The editions an installation can be laid out for: one row per edition, fields separated by
# "|": id | display name | short name | family | accent colour | English comment | French
# comment. The id, display name, family and accent colour match the shell's built-in catalogue.
set(ZALTOR_EDITIONS
    "zaltor|Zaltor|Zaltor|generalist|#0F3474|Isotopic analysis, geochemistry and geographic tracing of samples|Analyse isotopique, géochimie et traçabilité géographique des échantillons"
    "zaltor_essential|Zaltor Essential|Essential|free|#3B6BC7|Isotopic analysis of samples, essential edition|Analyse isotopique des échantillons, édition essentielle"
    "cavrel|Cavrel|Cavrel|vertical|#A0522D|Isotopic analysis and tracing, Cavrel edition|Analyse isotopique et traçabilité, édition Cavrel"
    "dovanne|Dovanne|Dovanne|vertical|#2C3E50|Isotopic analysis and tracing, Dovanne edition|Analyse isotopique et traçabilité, édition Dovanne"
    "brenwick|Brenwick|Brenwick|vertical|#2D5F3F|Isotopic analysis and tracing, Brenwick edition|Analyse isotopique et traçabilité, édition Brenwick"
    "elvarin|Elvarin|Elvarin|vertical|#16A085|Isotopic analysis and tracing, Elvarin edition|Analyse isotopique et traçabilité, édition Elvarin"
    "fortane|Fortane|Fortane|vertical|#7C1F2E|Isotopic analysis and tracing, Fortane edition|Analyse isotopique et traçabilité, édition Fortane"
)

# zaltor_edition(<id> <prefix>): sets <prefix>_FOUND, and <prefix>_ID, _DISPLAY_NAME,
# _SHORT_NAME, _FAMILY, _ACCENT, _COMMENT_EN, _COMMENT_FR for the edition with that id.
function(zaltor_edition id prefix)
    set(${prefix}_FOUND FALSE PARENT_SCOPE)
    foreach(row IN LISTS ZALTOR_EDITIONS)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 row_id)
        if(row_id STREQUAL id)
            set(names ID DISPLAY_NAME SHORT_NAME FAMILY ACCENT COMMENT_EN COMMENT_FR)
            foreach(i RANGE 6)
                list(GET fields ${i} value)
                list(GET names ${i} name)
                set(${prefix}_${name} "${value}" PARENT_SCOPE)
            endforeach()
            set(${prefix}_FOUND TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# The ids of every edition, in catalogue order.
function(zaltor_edition_ids out)
    set(ids "")
    foreach(row IN LISTS ZALTOR_EDITIONS)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 row_id)
        list(APPEND ids ${row_id})
    endforeach()
    set(${out} ${ids} PARENT_SCOPE)
endfunction()
