# Writes one release (RELEASE) of the site into SITE: the page's script
# bundled from STAGE (the page's modules and the wasm's runtime) by ESBUILD,
# the wasm, the page and its manifest from PAGE, the icons from ICONS, and
# the service worker. The script and the wasm are named by their content,
# the page names its script and the script its wasm: a page asks only for
# its own release's files, wherever they come from (a cache, the server, a
# server updated meanwhile), and no name ever stands for two contents.
file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE}/icons)
function(content_name path prefix suffix out)
  file(SHA256 ${path} digest)
  string(SUBSTRING ${digest} 0 16 digest)
  set(${out} ${prefix}.${digest}${suffix} PARENT_SCOPE)
endfunction()
content_name(${STAGE}/parry.wasm parry .wasm PARRY_WASM)
file(COPY_FILE ${STAGE}/parry.wasm ${SITE}/${PARRY_WASM})
# The script carries its wasm's name and the release it was built as.
execute_process(COMMAND ${ESBUILD} ${STAGE}/main.js --bundle --format=iife --minify --log-level=warning
                        --define:import.meta.url=document.currentScript.src
                        "--define:PARRY_WASM=\"${PARRY_WASM}\"" "--define:PARRY_RELEASE=\"${RELEASE}\""
                        --outfile=${STAGE}/bundle.js
                COMMAND_ERROR_IS_FATAL ANY)
content_name(${STAGE}/bundle.js parry .js PARRY_SCRIPT)
file(COPY_FILE ${STAGE}/bundle.js ${SITE}/${PARRY_SCRIPT})
configure_file(${PAGE}/index.html ${SITE}/index.html @ONLY)
file(COPY ${PAGE}/manifest.webmanifest DESTINATION ${SITE})
set(icons parry-16.png parry-32.png parry-192.png parry-512.png)
foreach(icon ${icons})
  file(COPY_FILE ${ICONS}/${icon} ${SITE}/icons/${icon})
endforeach()

# The service worker caches the release whole, under a name of its own: a
# digest of all its files and of the worker itself.
set(files index.html manifest.webmanifest ${PARRY_SCRIPT} ${PARRY_WASM})
list(TRANSFORM icons PREPEND icons/)
list(APPEND files ${icons})
set(digests "")
foreach(file ${files})
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests ${digest})
endforeach()
file(READ ${PAGE}/sw.js.in template)
string(SHA256 PARRY_SITE_DIGEST "${digests}${template}")
string(SUBSTRING ${PARRY_SITE_DIGEST} 0 16 PARRY_SITE_DIGEST)
list(JOIN files "', '" PARRY_SITE_FILES)
string(CONFIGURE "${template}" worker @ONLY)
file(WRITE ${SITE}/sw.js "${worker}")
