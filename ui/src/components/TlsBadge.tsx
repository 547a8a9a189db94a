/** The transport of a server connection: encrypted (TLS) or plaintext. */
export function TlsBadge({ secure }: { secure: boolean }) {
  return secure ? (
    <span className="badge badge-on" role="img" title="Encrypted transport (https)" aria-label="Encrypted (TLS)">
      <span aria-hidden="true">🔒 TLS</span>
    </span>
  ) : (
    <span className="badge badge-unavailable" role="img" title="Plaintext transport (http) — unencrypted" aria-label="Plaintext (not encrypted)">
      <span aria-hidden="true">⚠ plaintext</span>
    </span>
  );
}
