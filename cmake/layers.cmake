# The program's folders, from the bottom, and the arrows between them: TOVRAK_USES_<folder> names the
# folders whose headers a folder's sources may include besides its own. Each folder is one library,
# tovrak_<folder>, linked to the libraries it uses; the layer check (check_layers.cmake) holds every include
# to the same arrows. A folder named here that does not exist yet is skipped, so a new one is a folder with
# sources and its line here; a folder's program (its entry.cpp) is named by TOVRAK_PROGRAM_<folder>.
#   console  the screen, the keys, the code page, the plain output
#   plan     what a writer needs to make an archive again, and its layout; filled by the formats
#   archive  the archive object and its reading, the streams, the matching, the formats (archive/formats/)
#   output   what the program writes safely: output and temporary files, directories, the confined opening,
#            the copier and the extraction
#   writer   whole archives: the plan read from an archive or a manifest, checked and written; X, B, the edits
#   content  entry bytes in, pixels, samples and events out
#   mount    an archive as a file system (tovrak-mount)
#   main     the command words, their tables, the browser (tovrak)
set(TOVRAK_LAYERS console plan archive content output writer mount main)
set(TOVRAK_USES_console "")
set(TOVRAK_USES_plan "")
set(TOVRAK_USES_archive console plan)
set(TOVRAK_USES_output console plan archive)
set(TOVRAK_USES_writer console plan archive output content)
set(TOVRAK_USES_content console)
set(TOVRAK_USES_mount console plan archive output writer content)
set(TOVRAK_USES_main console plan archive output writer content)
set(TOVRAK_PROGRAM_main tovrak)
set(TOVRAK_PROGRAM_mount tovrak-mount)
