# cmake -DIN=text -DOUT=copy -P windows-text.cmake: a copy of a UTF-8 text
# as Windows editors read it, with a byte order mark and CR LF line ends.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${OUT}" "${bom}${text}")
