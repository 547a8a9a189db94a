// The rows an import could not write, as the server named them.
export function ImportErrors({ errors, className }: { errors: readonly { item: string | number; error: string }[]; className: string }) {
  if (errors.length === 0) return null;
  return (
    <table className={className} aria-label="Import errors">
      <thead>
        <tr>
          <th scope="col">item</th>
          <th scope="col">error</th>
        </tr>
      </thead>
      <tbody>
        {errors.map((e, i) => (
          <tr key={i}>
            <td>{e.item}</td>
            <td>{e.error}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
