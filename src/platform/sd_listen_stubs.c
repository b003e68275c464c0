/* libdbus-1 linked statically still refers to systemd's socket-activation
 * calls, which only a D-Bus server uses. The program is a client: answering
 * "no sockets were passed" is what libsystemd itself answers outside a
 * systemd unit, and it spares the program loading libsystemd and its
 * dependencies at every start. */
int sd_listen_fds(int unset_environment);
int sd_is_socket(int fd, int family, int type, int listening);

int sd_listen_fds(int unset_environment) {
  (void)unset_environment;
  return 0;
}

int sd_is_socket(int fd, int family, int type, int listening) {
  (void)fd;
  (void)family;
  (void)type;
  (void)listening;
  return 0;
}
