import { useMemo } from 'react';
import { jsonText } from './resultRules';

/** Any value as two-space JSON, preformatted. */
export function JsonViewer({ value, label }: { value: unknown; label?: string }) {
  const text = useMemo(() => jsonText(value), [value]);
  return (
    <pre className="json-view" aria-label={label}>
      {text}
    </pre>
  );
}
