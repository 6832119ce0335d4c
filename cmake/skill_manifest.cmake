# Fills the Skill manifest template with the SHA-256 digest of every SKILL.md,
# so the manifest always describes the files exactly as they are compiled in.
# SKILLS_DIR: data/skills; TEMPLATE: manifest.json.in; OUTPUT: manifest.json.
file(GLOB skill_dirs LIST_DIRECTORIES true "${SKILLS_DIR}/*")
foreach(dir IN LISTS skill_dirs)
  if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/SKILL.md")
    get_filename_component(name "${dir}" NAME)
    string(REPLACE "-" "_" var "${name}")
    file(SHA256 "${dir}/SKILL.md" "SHA_${var}")
  endif()
endforeach()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
