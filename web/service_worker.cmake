# Writes SITE/sw.js from TEMPLATE, its cache named after the site's files and
# listing them.
set(files index.html manifest.webmanifest parry.js parry.wasm icons/parry-16.png icons/parry-32.png
    icons/parry-192.png icons/parry-512.png)
set(digests "")
foreach(file ${files})
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests ${digest})
endforeach()
file(READ ${TEMPLATE} template)
string(SHA256 PARRY_SITE_DIGEST "${digests}${template}")
string(SUBSTRING ${PARRY_SITE_DIGEST} 0 16 PARRY_SITE_DIGEST)
list(JOIN files "', '" PARRY_SITE_FILES)
string(CONFIGURE "${template}" worker @ONLY)
file(WRITE ${SITE}/sw.js "${worker}")
