# Build-time configuration: compiled into the application library, never read from a file at run
# time. The defaults point at the local backend (scripts/backend) so a plain build runs the demo.
set(BRONTAVELA_BACKEND_URL "http://127.0.0.1:54380" CACHE STRING "Default backend base URL")
set(BRONTAVELA_BACKEND_ANON_KEY
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6ImJyb250YXZlbGFsb2NhbDAwMDAwIiwicm9sZSI6ImFub24iLCJpYXQiOjE3NjU4NDMyMDAsImV4cCI6MjA4MTIwMzIwMH0.E6AU9e0cu-dYJxz3a19cnj8q6LOXWL0L6HIwZUNWErw"
    CACHE STRING "Backend anonymous key (a JWT)")
set(BRONTAVELA_MAPS_KEY "" CACHE STRING "Maps and places key")
# The Google map services the key is sent to: https, or plain http to this computer only (a
# stand-in); any other address makes the clients refuse to send the key.
set(BRONTAVELA_MAPS_TILES_URL "https://tile.googleapis.com" CACHE STRING "Map tile session service")
set(BRONTAVELA_MAPS_SCRIPT_URL "https://maps.googleapis.com" CACHE STRING "Maps script of the satellite page")
set(BRONTAVELA_MAPS_PLACES_URL "https://places.googleapis.com" CACHE STRING "Place search service")
set(BRONTAVELA_OAUTH_PORT "3456" CACHE STRING "Loopback port of the desktop Google sign-in")
set(BRONTAVELA_CONTACT_EMAIL "support@brontavela.gr" CACHE STRING "The maker's contact address shown in the interface")
set(BRONTAVELA_WEBSITE "https://brontavela.gr" CACHE STRING "The maker's web site shown in the interface")
set(BRONTAVELA_WEB_APP_URL "https://app.brontavela.gr" CACHE STRING "Address of the application's web edition")
# The support line as Greek texts write it; English texts add the international prefix.
set(BRONTAVELA_SUPPORT_PHONE "210 000 0000" CACHE STRING "The maker's support phone number, national form")
set(BRONTAVELA_SUPPORT_PHONE_PREFIX "+30" CACHE STRING "International prefix of the support phone number")
# A session stored for the maker's previous API origin moves to the current one on first start.
set(BRONTAVELA_API_ORIGIN "https://api.brontavela.gr" CACHE STRING "The maker's current API origin")
set(BRONTAVELA_PREVIOUS_API_ORIGIN "https://api.brontavela.com" CACHE STRING "The maker's previous API origin")

if(NOT BRONTAVELA_OAUTH_PORT MATCHES "^[0-9]+$" OR BRONTAVELA_OAUTH_PORT GREATER 65535)
  message(FATAL_ERROR "BRONTAVELA_OAUTH_PORT must be a port number")
endif()
